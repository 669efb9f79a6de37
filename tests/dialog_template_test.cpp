#include "dialog/zo_dlg_template.h"
#include "resources/dialog_ids.h"
#include "support/byte_writer.h"
#include "support/guarded_bytes.h"
#include "fake_window_system.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <random>
#include <string>
#include <vector>

namespace {

using zolib::dlg::rewrite_template_font;
using zolib::dlg::zo_template_font;

uint16_t get16(const uint8_t* p, size_t offset) {
  return static_cast<uint16_t>(p[offset] | p[offset + 1] << 8);
}

std::wstring text_at(const uint8_t* p, size_t offset) {
  std::wstring text;
  for (; get16(p, offset) != 0; offset += 2)
    text += static_cast<wchar_t>(get16(p, offset));
  return text;
}

struct template_parts {
  std::wstring title = L"Quarnel";
  uint16_t point_size = 9;
  uint16_t weight = 400;
  uint8_t italic = 0;
  uint8_t charset = 128;
  std::wstring face = L"MS Shell Dlg";
  bytes items; // placed at the first multiple of 4 after the face
};

// A DLGTEMPLATEEX with no menu and no class, built field by field.
bytes build_template(const template_parts& parts) {
  bytes out;
  put16(out, 1);
  put16(out, 0xFFFF);
  put32(out, 0);          // helpID
  put32(out, 0);          // exStyle
  put32(out, 0x80C808C8); // style, DS_SETFONT among them
  put16(out, 5);
  for (uint16_t value : {0, 0, 315, 198})
    put16(out, value);
  put16(out, 0); // menu
  put16(out, 0); // class
  put_text(out, parts.title);
  put16(out, parts.point_size);
  put16(out, parts.weight);
  out.push_back(parts.italic);
  out.push_back(parts.charset);
  put_text(out, parts.face);
  if (!parts.items.empty()) {
    while (out.size() % 4)
      out.push_back(0);
    out.insert(out.end(), parts.items.begin(), parts.items.end());
  }
  return out;
}

bytes item_pattern(size_t n) {
  bytes items(n);
  for (size_t i = 0; i < n; ++i)
    items[i] = static_cast<uint8_t>(0xA0 + i * 7);
  return items;
}

zo_template_font font_of(const wchar_t* face, uint16_t point_size = 8) {
  zo_template_font font;
  font.point_size = point_size;
  font.weight = 700;
  font.italic = 1;
  font.charset = 1;
  std::wcsncpy(font.face, face, LF_FACESIZE);
  return font;
}

size_t align4(size_t n) {
  return (n + 3) / 4 * 4;
}

// The rewrite of src into a block of its size plus the growth allowance, placed before a guard
// page as src is; any access past either end faults.
struct rewrite_result {
  size_t written;
  bytes block;
};

rewrite_result rewrite(const bytes& src, const zo_template_font& font) {
  guarded_bytes in(src.size());
  if (!src.empty())
    std::memcpy(in.data(), src.data(), src.size());
  guarded_bytes out(src.size() + zolib::dlg::template_growth);
  const size_t written = rewrite_template_font(in.data(), src.size(), font, out.data(), out.size());
  return {written, bytes(out.data(), out.data() + out.size())};
}

// Checks the layout of a rewritten template against its parts.
void expect_layout(const template_parts& parts, const zo_template_font& font) {
  const bytes src = build_template(parts);
  const rewrite_result result = rewrite(src, font);
  const uint8_t* out = result.block.data();
  const size_t head = 30 + (parts.title.size() + 1) * 2;
  ASSERT_NE(result.written, 0u);
  EXPECT_TRUE(std::equal(src.begin(), src.begin() + head, out)) << "header, menu, class, title";
  EXPECT_EQ(get16(out, head), font.point_size);
  EXPECT_EQ(get16(out, head + 2), font.weight);
  EXPECT_EQ(out[head + 4], font.italic);
  EXPECT_EQ(out[head + 5], font.charset);
  EXPECT_EQ(text_at(out, head + 6), std::wstring(font.face).substr(0, LF_FACESIZE - 1));
  const size_t face_end = head + 6 + (text_at(out, head + 6).size() + 1) * 2;
  const size_t items_at = parts.items.empty() ? face_end : align4(face_end);
  EXPECT_EQ(result.written, items_at + parts.items.size());
  EXPECT_TRUE(std::equal(parts.items.begin(), parts.items.end(), out + items_at)) << "items";
  for (size_t i = face_end; i < result.block.size(); ++i) {
    if (i < items_at || i >= items_at + parts.items.size()) {
      ASSERT_EQ(out[i], 0) << "unwritten byte " << i;
    }
  }
}

TEST(template_rewrite, worked_layout_moves_the_items_8_bytes_earlier) {
  template_parts parts;
  parts.items = item_pattern(200);
  const bytes src = build_template(parts);
  // Old block: 6 + 26 bytes from offset 46, items at 80; new: 6 + 18 bytes, items at 72.
  ASSERT_EQ(src.size(), 80u + 200u);
  const rewrite_result result = rewrite(src, font_of(L"Segoe UI"));
  EXPECT_EQ(result.written, 72u + 200u);
  EXPECT_TRUE(std::equal(parts.items.begin(), parts.items.end(), result.block.begin() + 72));
  expect_layout(parts, font_of(L"Segoe UI"));
}

TEST(template_rewrite, face_names_of_every_length_keep_the_layout) {
  const std::wstring faces[] = {
      L"",                                // no face name at all
      L"Tahoma",                          // shorter
      L"MS UI Gothic",                    // as long as the stored one: items stay in place
      L"Yu Gothic UI Semilight Extended", // 31 units, the longest a face name has
  };
  for (const std::wstring& face : faces) {
    for (size_t title_units : {0, 1, 2, 3, 7}) {
      template_parts parts;
      parts.title = std::wstring(title_units, L'T');
      parts.items = item_pattern(61);
      SCOPED_TRACE(testing::Message() << "face " << face.size() << " title " << title_units);
      expect_layout(parts, font_of(face.c_str()));
    }
  }
}

TEST(template_rewrite, same_length_face_leaves_every_item_at_its_offset) {
  template_parts parts;
  parts.items = item_pattern(128);
  const bytes src = build_template(parts);
  const rewrite_result result = rewrite(src, font_of(L"MS UI Gothic"));
  ASSERT_EQ(result.written, src.size());
  EXPECT_TRUE(std::equal(src.end() - 128, src.end(), result.block.begin() + (src.size() - 128)));
}

TEST(template_rewrite, a_31_unit_face_fits_within_the_block) {
  const std::wstring face(31, L'W');
  template_parts parts;
  parts.face = L"A"; // the shortest stored face: the largest growth
  parts.items = item_pattern(4);
  const bytes src = build_template(parts);
  const rewrite_result result = rewrite(src, font_of(face.c_str()));
  ASSERT_NE(result.written, 0u);
  EXPECT_LT(result.written, result.block.size());
  expect_layout(parts, font_of(face.c_str()));
}

TEST(template_rewrite, a_face_without_its_nul_is_cut_at_31_units) {
  zo_template_font font = font_of(L"");
  for (wchar_t& unit : font.face)
    unit = L'X';
  template_parts parts;
  parts.items = item_pattern(12);
  const rewrite_result result = rewrite(build_template(parts), font);
  ASSERT_NE(result.written, 0u);
  const size_t head = 30 + 16;
  EXPECT_EQ(text_at(result.block.data(), head + 6), std::wstring(31, L'X'));
}

TEST(template_rewrite, empty_title_puts_the_font_block_at_offset_32) {
  template_parts parts;
  parts.title = L"";
  parts.items = item_pattern(40);
  const rewrite_result result = rewrite(build_template(parts), font_of(L"Tahoma", 11));
  ASSERT_NE(result.written, 0u);
  EXPECT_EQ(get16(result.block.data(), 30), 0);
  EXPECT_EQ(get16(result.block.data(), 32), 11);
  EXPECT_EQ(text_at(result.block.data(), 38), L"Tahoma");
}

TEST(template_rewrite, a_template_that_ends_after_its_typeface_gives_the_font_and_zeros) {
  template_parts parts; // no items: the resource ends with the face's NUL
  const bytes src = build_template(parts);
  ASSERT_EQ(src.size(), 46u + 6 + 26);
  const rewrite_result result = rewrite(src, font_of(L"Tahoma"));
  EXPECT_EQ(result.written, 46u + 6 + 14);
  expect_layout(parts, font_of(L"Tahoma"));
}

TEST(template_rewrite, point_size_zero_keeps_the_stored_size) {
  template_parts parts;
  parts.point_size = 13;
  const rewrite_result result = rewrite(build_template(parts), font_of(L"Tahoma", 0));
  ASSERT_NE(result.written, 0u);
  EXPECT_EQ(get16(result.block.data(), 46), 13);
}

TEST(template_rewrite, malformed_templates_are_refused_without_reading_past_them) {
  template_parts parts;
  parts.items = item_pattern(16);
  const bytes whole = build_template(parts);
  const size_t face_nul = 46 + 6 + 24;
  struct malformed_case {
    const char* what;
    bytes src;
  } const cases[] = {
      {"empty", {}},
      {"header only", bytes(whole.begin(), whole.begin() + 30)},
      {"title without its NUL", bytes(whole.begin(), whole.begin() + 44)},
      {"title NUL split by the end", bytes(whole.begin(), whole.begin() + 45)},
      {"no font fields", bytes(whole.begin(), whole.begin() + 46)},
      {"font fields cut short", bytes(whole.begin(), whole.begin() + 51)},
      {"face without its NUL", bytes(whole.begin(), whole.begin() + face_nul)},
      {"face NUL split by the end", bytes(whole.begin(), whole.begin() + face_nul + 1)},
      {"title runs to the end",
       [] {
         bytes b(30, 0);
         b.resize(300, 0x41);
         return b;
       }()},
  };
  for (const malformed_case& c : cases) {
    SCOPED_TRACE(c.what);
    const rewrite_result result = rewrite(c.src, font_of(L"Tahoma"));
    EXPECT_EQ(result.written, 0u);
    for (uint8_t byte : result.block)
      ASSERT_EQ(byte, 0);
  }
}

TEST(template_rewrite, a_block_too_small_is_refused_before_any_write) {
  template_parts parts;
  parts.items = item_pattern(20);
  const bytes src = build_template(parts);
  const zo_template_font font = font_of(std::wstring(31, L'W').c_str());
  guarded_bytes out(src.size()); // no growth allowance: the longer face does not fit
  EXPECT_EQ(rewrite_template_font(src.data(), src.size(), font, out.data(), out.size()), 0u);
  for (size_t i = 0; i < out.size(); ++i)
    ASSERT_EQ(out.data()[i], 0);
}

TEST(template_rewrite, arbitrary_bytes_stay_within_the_resource_and_the_block) {
  std::mt19937 random(20261218);
  for (int round = 0; round < 3000; ++round) {
    const size_t size = random() % 160;
    bytes src(size);
    // Mostly small values, so that NUL units turn up at every position.
    for (uint8_t& byte : src)
      byte = random() % 3 == 0 ? 0 : static_cast<uint8_t>(random());
    std::wstring face(random() % 40, L'F');
    const rewrite_result result = rewrite(src, font_of(face.c_str()));
    ASSERT_LE(result.written, result.block.size()) << round;
    for (size_t i = result.written; i < result.block.size(); ++i)
      ASSERT_EQ(result.block[i], 0) << round;
  }
}

TEST(template_font, point_size_from_height_and_dpi) {
  struct point_case {
    LONG height;
    UINT dpi;
    uint16_t points;
  } const cases[] = {
      {-11, 96, 8},          // Tahoma, the message font under Wine: 8.25
      {-12, 96, 9},          // Segoe UI 9 pt at 100 %
      {-15, 120, 9},         // 125 %
      {-18, 144, 9},         // 150 %
      {-15, 144, 8},         // 7.5 rounds up
      {-24, 192, 9},         // 200 %
      {-13, 96, 10},         // 9.75
      {12, 96, 9},           // a cell height is taken as it is
      {-11, 0, 8},           // no DPI known: 96
      {-1, 192, 1},          // never below one point
      {0, 96, 0},            // the default height: the template keeps its own size
      {-100000, 96, 0x7FFF}, // clamped to the field
      {LONG(0x80000000), 96, 0x7FFF},
  };
  for (const point_case& c : cases)
    EXPECT_EQ(zolib::dlg::point_size_for_height(c.height, c.dpi), c.points)
        << c.height << " at " << c.dpi;
}

TEST(template_font, from_the_message_font) {
  LOGFONTW font{};
  font.lfHeight = -12;
  font.lfWeight = 0x10000 + FW_BOLD; // only the low 16 bits fit the field
  font.lfItalic = TRUE;
  font.lfCharSet = SHIFTJIS_CHARSET;
  std::wcscpy(font.lfFaceName, L"Meiryo UI");
  const zo_template_font block = zolib::dlg::template_font_for(font, 96);
  EXPECT_EQ(block.point_size, 9);
  EXPECT_EQ(block.weight, FW_BOLD);
  EXPECT_EQ(block.italic, 1);
  EXPECT_EQ(block.charset, SHIFTJIS_CHARSET);
  EXPECT_EQ(std::wstring(block.face), L"Meiryo UI");
}

// ---- load_dialog_template over the window-system double.

struct loader : testing::Test {
  fakes::fake_window_system fake;
  template_parts parts;

  void SetUp() override {
    zolib::dlg::get_dpi_for_window = nullptr; // as at program start
    parts.items = item_pattern(100);
    fake.dialogs[IDD_INFO] = build_template(parts);
  }
  // The slot would keep the double's entry point past the double.
  void TearDown() override {
    zolib::dlg::get_dpi_for_window = nullptr;
    zolib::dlg::system_parameters_info_for_dpi = nullptr;
  }
  DLGTEMPLATE* load(HWND owner = nullptr, uint32_t id = IDD_INFO) {
    return zolib::dlg::load_dialog_template(reinterpret_cast<HINSTANCE>(fake.resource_module),
                                            owner, id);
  }
  const uint8_t* bytes_of(DLGTEMPLATE* block) { return reinterpret_cast<const uint8_t*>(block); }
};

TEST_F(loader, reads_the_font_at_96_dpi_where_the_system_can) {
  // The system's DPI is 144, the desktop's monitor has 192: at 96 DPI the font is 12 pixels,
  // 9 points, whatever the monitor.
  fake.system_dpi = 144;
  fake.dpi = 192;
  fake.message_font.lfHeight = -18;
  DLGTEMPLATE* block = load();
  ASSERT_NE(block, nullptr);
  const std::vector<std::string> expected = {
      "GetModuleHandleW(user32.dll)",
      "GetProcAddress(GetDpiForWindow)",
      "GetProcAddress(SystemParametersInfoForDpi)",
      "SystemParametersInfoForDpi(" + std::to_string(SPI_GETNONCLIENTMETRICS) + ",504,0,96)",
      "FindResourceW(102)",
      "SizeofResource",
      "LoadResource",
      "GlobalAlloc(" + std::to_string(GMEM_ZEROINIT) + "," +
          std::to_string(fake.dialogs[IDD_INFO].size() + 256) + ")",
  };
  EXPECT_EQ(fake.calls, expected);
  EXPECT_EQ(fake.metrics_size_seen, 504u);
  const uint8_t* out = bytes_of(block);
  EXPECT_EQ(get16(out, 46), 9);
  EXPECT_EQ(text_at(out, 52), L"Tahoma");
  EXPECT_TRUE(std::equal(parts.items.begin(), parts.items.end(), out + 68));
}

TEST_F(loader, falls_back_to_the_window_dpi_without_the_scaled_read) {
  struct fallback_case {
    const char* what;
    std::function<void(fakes::fake_window_system&)> arrange;
    const char* scaled_call; // logged before the fallback, or null
  } const cases[] = {
      {"no export", [](auto& f) { f.remove_export(f.user32, "SystemParametersInfoForDpi"); },
       nullptr},
      {"the scaled read fails", [](auto& f) { f.fail("SystemParametersInfoForDpi"); },
       "SystemParametersInfoForDpi"},
  };
  for (const fallback_case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::fake_window_system local;
    local.dialogs[IDD_INFO] = build_template(parts);
    local.dpi = 144;
    local.message_font.lfHeight = -18;
    c.arrange(local);
    zolib::dlg::get_dpi_for_window = nullptr;
    DLGTEMPLATE* block = zolib::dlg::load_dialog_template(
        reinterpret_cast<HINSTANCE>(local.resource_module), nullptr, IDD_INFO);
    ASSERT_NE(block, nullptr);
    std::vector<std::string> expected = {
        "GetModuleHandleW(user32.dll)",
        "GetProcAddress(GetDpiForWindow)",
        "GetProcAddress(SystemParametersInfoForDpi)",
    };
    if (c.scaled_call)
      expected.push_back(std::string(c.scaled_call) + "(" +
                         std::to_string(SPI_GETNONCLIENTMETRICS) + ",504,0,96)");
    expected.insert(expected.end(),
                    {"SystemParametersInfoW(" + std::to_string(SPI_GETNONCLIENTMETRICS) + ")",
                     "GetDesktopWindow", "GetDpiForWindow"});
    EXPECT_EQ(std::vector<std::string>(local.calls.begin(), local.calls.begin() + expected.size()),
              expected);
    EXPECT_EQ(get16(bytes_of(block), 46), 9); // 18 px at 144 DPI
    EXPECT_EQ(local.dpi_windows, std::vector<HWND>{local.desktop});
    // The metrics were read, not the template's own font kept: uiParam and cbSize are both
    // the size of NONCLIENTMETRICSW with iPaddedBorderWidth, 504 bytes.
    EXPECT_EQ(local.metrics_param_seen, 504u);
    EXPECT_EQ(local.metrics_size_seen, 504u);
    EXPECT_EQ(text_at(bytes_of(block), 52), L"Tahoma");
  }
  zolib::dlg::get_dpi_for_window = nullptr;
}

TEST_F(loader, calls_the_platform_in_order_and_returns_the_rewritten_block) {
  fake.remove_export(fake.user32, "SystemParametersInfoForDpi");
  fake.dpi = 144;
  fake.message_font.lfHeight = -18;
  DLGTEMPLATE* block = load();
  ASSERT_NE(block, nullptr);
  const std::vector<std::string> expected = {
      "GetModuleHandleW(user32.dll)",
      "GetProcAddress(GetDpiForWindow)",
      "GetProcAddress(SystemParametersInfoForDpi)",
      "SystemParametersInfoW(" + std::to_string(SPI_GETNONCLIENTMETRICS) + ")",
      "GetDesktopWindow",
      "GetDpiForWindow",
      "FindResourceW(102)",
      "SizeofResource",
      "LoadResource",
      "GlobalAlloc(" + std::to_string(GMEM_ZEROINIT) + "," +
          std::to_string(fake.dialogs[IDD_INFO].size() + 256) + ")",
  };
  EXPECT_EQ(fake.calls, expected);
  EXPECT_EQ(fake.metrics_size_seen, 504u);
  EXPECT_EQ(fake.metrics_param_seen, 504u);
  EXPECT_EQ(fake.dpi_windows, std::vector<HWND>{fake.desktop});
  EXPECT_EQ(fake.live_blocks.count(block), 1u);

  const uint8_t* out = bytes_of(block);
  EXPECT_EQ(text_at(out, 30), L"Quarnel");
  EXPECT_EQ(get16(out, 46), 9); // 18 px at 144 DPI
  EXPECT_EQ(get16(out, 48), FW_NORMAL);
  EXPECT_EQ(out[51], DEFAULT_CHARSET);
  EXPECT_EQ(text_at(out, 52), L"Tahoma");
  EXPECT_TRUE(std::equal(parts.items.begin(), parts.items.end(), out + 68));
}

TEST_F(loader, an_owner_gives_its_own_dpi_and_no_desktop_lookup) {
  fake.remove_export(fake.user32, "SystemParametersInfoForDpi");
  const HWND owner = fakes::fake_window_system::window_handle(7);
  ASSERT_NE(load(owner), nullptr);
  EXPECT_EQ(fake.count("GetDesktopWindow"), 0u);
  EXPECT_EQ(fake.dpi_windows, std::vector<HWND>{owner});
}

TEST_F(loader, the_dpi_entry_points_are_resolved_once) {
  ASSERT_NE(load(), nullptr);
  ASSERT_NE(load(), nullptr);
  EXPECT_EQ(fake.count("GetModuleHandleW"), 1u);
  EXPECT_EQ(fake.count("GetProcAddress"), 2u);
  EXPECT_EQ(fake.count("SystemParametersInfoForDpi"), 2u);
}

TEST_F(loader, without_get_dpi_for_window_the_dpi_is_96_for_any_window) {
  struct missing_case {
    const char* what;
    std::function<void(fakes::fake_window_system&)> arrange;
  } const cases[] = {
      {"no export",
       [](auto& f) {
         f.remove_export(f.user32, "GetDpiForWindow");
         f.remove_export(f.user32, "SystemParametersInfoForDpi");
       }},
      {"no user32", [](auto& f) { f.loaded_modules.clear(); }},
  };
  for (const missing_case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::fake_window_system local;
    local.dialogs[IDD_INFO] = build_template(parts);
    local.dpi = 192; // what the missing export would have said
    local.message_font.lfHeight = -16;
    c.arrange(local);
    zolib::dlg::get_dpi_for_window = nullptr;
    DLGTEMPLATE* block = zolib::dlg::load_dialog_template(
        reinterpret_cast<HINSTANCE>(local.resource_module), nullptr, IDD_INFO);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(get16(bytes_of(block), 46), 12); // 16 px at 96 DPI
    ASSERT_NE(zolib::dlg::get_dpi_for_window, nullptr);
    for (uintptr_t n : {0, 1, 50})
      EXPECT_EQ(zolib::dlg::get_dpi_for_window(fakes::fake_window_system::window_handle(n)), 96u);
    EXPECT_EQ(local.count("GetDpiForWindow"), 0u);
  }
  zolib::dlg::get_dpi_for_window = nullptr;
}

TEST_F(loader, what_cannot_be_had_gives_null_and_leaves_no_block) {
  struct failure_case {
    const char* what;
    std::function<void(fakes::fake_window_system&)> arrange;
    size_t allocations;
  } const cases[] = {
      {"no resource", [](auto& f) { f.fail("FindResourceW"); }, 0},
      {"resource not loaded", [](auto& f) { f.fail("LoadResource"); }, 0},
      {"resource of size 0",
       [](auto& f) {
         f.override_size = true;
         f.resource_size = 0;
       },
       0},
      {"no memory", [](auto& f) { f.fail("GlobalAlloc"); }, 0},
      {"no typeface within the resource",
       [](auto& f) {
         f.override_size = true;
         f.resource_size = 60; // ends inside the stored face name
       },
       1},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::fake_window_system local;
    local.dialogs[IDD_INFO] = build_template(parts);
    c.arrange(local);
    EXPECT_EQ(zolib::dlg::load_dialog_template(reinterpret_cast<HINSTANCE>(local.resource_module),
                                               nullptr, IDD_INFO),
              nullptr);
    EXPECT_EQ(local.allocations.size(), c.allocations);
    EXPECT_TRUE(local.live_blocks.empty());
  }
}

TEST_F(loader, without_metrics_the_template_keeps_its_own_font) {
  fake.fail("SystemParametersInfoForDpi");
  fake.fail("SystemParametersInfoW");
  DLGTEMPLATE* block = load();
  ASSERT_NE(block, nullptr);
  const bytes& src = fake.dialogs[IDD_INFO];
  EXPECT_TRUE(std::equal(src.begin(), src.end(), bytes_of(block)));
  for (size_t i = src.size(); i < src.size() + 256; ++i)
    ASSERT_EQ(bytes_of(block)[i], 0);
}

// ---- The program's own template, through the platform.

TEST(program_template, loads_with_the_systems_message_font) {
  zolib::dlg::get_dpi_for_window = nullptr;
  DLGTEMPLATE* block =
      zolib::dlg::load_dialog_template(GetModuleHandleW(nullptr), nullptr, IDD_INFO);
  ASSERT_NE(block, nullptr);
  // The font as the system gives it at 96 DPI where it can, else at the desktop's DPI.
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  UINT dpi = 96;
  using for_dpi_fn = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);
  const auto for_dpi = reinterpret_cast<for_dpi_fn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "SystemParametersInfoForDpi")));
  if (!for_dpi || !for_dpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, 96)) {
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    dpi = zolib::dlg::get_dpi_for_window(GetDesktopWindow());
  }
  const uint8_t* out = reinterpret_cast<const uint8_t*>(block);
  EXPECT_EQ(get16(out, 0), 1);
  EXPECT_EQ(get16(out, 2), 0xFFFF);
  EXPECT_EQ(get16(out, 16), 5);
  EXPECT_EQ(text_at(out, 30), L"Quarnel");
  EXPECT_EQ(get16(out, 46), zolib::dlg::point_size_for_height(metrics.lfMessageFont.lfHeight, dpi));
  EXPECT_EQ(text_at(out, 52), metrics.lfMessageFont.lfFaceName);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

} // namespace
