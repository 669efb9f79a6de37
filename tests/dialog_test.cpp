#include "dialog/quarn_dlg.h"
#include "dialog/zo_dlg_fit.h"
#include "dialog/zo_dlg_template.h"
#include "dialog/zo_module_exports.h"
#include "dialog/zo_wnd_uxtheme.h"
#include "front/command_state.h"
#include "front/pages/info_dialog.h"
#include "front/options.h"
#include "front/pages/page_builder.h"
#include "mixer/zo_mxr_ca.h"
#include "resources/dialog_ids.h"
#include "resources/resource_ids.h"
#include "fake_window_system.h"
#include "support/byte_writer.h"
#include "support/recording_mixer.h"
#include "support/test_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using fakes::fake_window_system;

const HDC test_dc = reinterpret_cast<HDC>(0x7000);

// ---- Resources of the program, as compiled into this test.

void align(bytes& out) {
  while (out.size() % 4)
    out.push_back(0);
}

struct item_row {
  int32_t id;
  uint16_t class_ordinal;
  std::wstring text; // used when text_ordinal is 0
  uint16_t text_ordinal;
  uint32_t style;
  uint32_t ex_style;
  int16_t x, y, cx, cy;
};

// DIALOG 102 as its tables give it, in the DLGTEMPLATEEX form, with the close button's text.
bytes expected_dialog(const wchar_t* close_text) {
  const item_row items[] = {
      {IDOK, 0x0080, close_text, 0, 0x50010001, 0, 261, 180, 48, 12},
      {-1, 0x0082, L"", IDI_APP, 0x50000003, 0, 6, 6, 24, 24},
      {IDC_VERSION, 0x0081, L"", 0, 0x50010884, 0x00000020, 36, 6, 234, 24},
      {IDC_PAGE_LIST, 0x0083, L"", 0, 0x50A10101, 0, 6, 36, 66, 156},
      {IDC_PAGE_TEXT, 0x0081, L"", 0, 0x50B10884, 0, 78, 36, 231, 126},
  };
  bytes out;
  put16(out, 1);
  put16(out, 0xFFFF);
  put32(out, 0);
  put32(out, 0);
  put32(out, 0x80C808C8);
  put16(out, 5);
  for (uint16_t value : {0, 0, 315, 198})
    put16(out, value);
  put16(out, 0);
  put16(out, 0);
  put_text(out, L"Quarnel");
  put16(out, 9);
  put16(out, 400);
  out.push_back(0);
  out.push_back(128);
  put_text(out, L"MS Shell Dlg");
  for (const item_row& item : items) {
    align(out);
    put32(out, 0); // helpID
    put32(out, item.ex_style);
    put32(out, item.style);
    for (int16_t value : {item.x, item.y, item.cx, item.cy})
      put16(out, static_cast<uint16_t>(value));
    put32(out, static_cast<uint32_t>(item.id));
    put16(out, 0xFFFF);
    put16(out, item.class_ordinal);
    if (item.text_ordinal) {
      put16(out, 0xFFFF);
      put16(out, item.text_ordinal);
    } else {
      put_text(out, item.text);
    }
    put16(out, 0); // no creation data
  }
  return out;
}

bytes resource_bytes(const wchar_t* type, uint32_t id, WORD language) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC resource = FindResourceExW(module, type, MAKEINTRESOURCEW(id), language);
  if (!resource)
    return {};
  const uint8_t* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, resource)));
  return bytes(data, data + SizeofResource(module, resource));
}

BOOL CALLBACK collect_language(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR out) {
  reinterpret_cast<std::vector<WORD>*>(out)->push_back(language);
  return TRUE;
}

TEST(dialog_resource, is_the_tables_dlgtemplateex_in_english_and_japanese) {
  std::vector<WORD> languages;
  EnumResourceLanguagesW(GetModuleHandleW(nullptr), RT_DIALOG, MAKEINTRESOURCEW(IDD_INFO),
                         collect_language, reinterpret_cast<LONG_PTR>(&languages));
  std::sort(languages.begin(), languages.end());
  EXPECT_EQ(languages, (std::vector<WORD>{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                          MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT)}));
  const struct {
    WORD language;
    const wchar_t* close_text;
  } versions[] = {{0x409, L"&Close"}, {0x411, L"\u9589\u3058\u308b(&C)"}}; // 閉じる(&C)
  for (const auto& version : versions) {
    const bytes actual = resource_bytes(RT_DIALOG, IDD_INFO, version.language);
    const bytes expected = expected_dialog(version.close_text);
    ASSERT_EQ(actual.size(), expected.size()) << version.language;
    for (size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(actual[i], expected[i]) << version.language << " byte " << i;
  }
}

#pragma pack(push, 2)
struct group_entry {
  BYTE width, height, colours, reserved;
  WORD planes, bit_count;
  DWORD bytes_in_resource;
  WORD id;
};
#pragma pack(pop)

TEST(icon_resource, holds_six_images_of_48_32_16_pixels_in_8_and_32_bits) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(IDI_APP), RT_GROUP_ICON);
  ASSERT_NE(group, nullptr);
  const uint8_t* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, group)));
  ASSERT_EQ(SizeofResource(module, group), 6u + 6 * sizeof(group_entry));
  uint16_t header[3];
  std::memcpy(header, data, sizeof header);
  EXPECT_EQ(header[1], 1); // icons
  ASSERT_EQ(header[2], 6);
  std::map<std::pair<int, int>, int> seen;
  for (int i = 0; i < 6; ++i) {
    group_entry entry;
    std::memcpy(&entry, data + 6 + i * sizeof entry, sizeof entry);
    ++seen[{entry.width, entry.bit_count}];
    EXPECT_EQ(entry.height, entry.width);
    HRSRC image = FindResourceW(module, MAKEINTRESOURCEW(entry.id), RT_ICON);
    ASSERT_NE(image, nullptr) << entry.id;
    EXPECT_EQ(SizeofResource(module, image), entry.bytes_in_resource);
    BITMAPINFOHEADER bitmap;
    std::memcpy(&bitmap, LockResource(LoadResource(module, image)), sizeof bitmap);
    EXPECT_EQ(bitmap.biWidth, entry.width);
    EXPECT_EQ(bitmap.biHeight, 2 * entry.width); // the colour image and the mask
    EXPECT_EQ(bitmap.biBitCount, entry.bit_count);
  }
  std::map<std::pair<int, int>, int> expected;
  for (int size : {48, 32, 16})
    for (int bits : {8, 32})
      expected[{size, bits}] = 1;
  EXPECT_EQ(seen, expected);
  EXPECT_NE(LoadImageW(module, MAKEINTRESOURCEW(IDI_APP), IMAGE_ICON, 32, 32, 0), nullptr);
}

TEST(manifest_resource, asks_for_common_controls_6_per_monitor_dpi_long_paths_and_the_os_ids) {
  const bytes data = resource_bytes(RT_MANIFEST, 1, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  ASSERT_FALSE(data.empty());
  const std::string text(data.begin(), data.end());
  for (const char* part :
       {R"(name="Microsoft.Windows.Common-Controls")", R"(version="6.0.0.0")",
        R"(processorArchitecture="*")", R"(publicKeyToken="6595b64144ccf1df")", R"(language="*")",
        R"(level="asInvoker")", R"(uiAccess="false")", ">True/PM<", ">PerMonitorV2<",
        R"(<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true<)",
        "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
}

// ---- The dialog procedure and the theming, on a dialog class of the test's own.

class probe_dlg final : public zolib::dlg::zo_dlg_cb<probe_dlg> {
public:
  std::vector<UINT> seen;
  std::map<UINT, INT_PTR> answers;

  INT_PTR on_message(HWND, UINT message, WPARAM, LPARAM) override {
    seen.push_back(message);
    if (fake_window_system::active)
      fake_window_system::active->enter("on_message", std::to_string(message));
    auto answer = answers.find(message);
    return answer == answers.end() ? 0 : answer->second;
  }
};

INT_PTR probe_send(fake_window_system& fake, UINT message, WPARAM wparam = 0) {
  return probe_dlg::dlg_proc(fake.dialog_window, message, wparam, 0);
}

void set_light_theme(fake_window_system& fake, DWORD value) {
  fake.light_theme_kind = fake_window_system::value_kind::dword;
  fake.light_theme_value = value;
}

TEST(theming_base, loads_both_libraries_from_the_system_folder_and_takes_their_exports) {
  fake_window_system fake;
  {
    probe_dlg dialog;
    EXPECT_EQ(fake.calls,
              (std::vector<std::string>{
                  "LoadLibraryExW(uxtheme.dll)", "GetModuleHandleW(ntdll.dll)",
                  "GetProcAddress(RtlGetVersion)", "RtlGetVersion", "GetProcAddress(#133)",
                  "GetProcAddress(SetWindowTheme)", "GetProcAddress(#135)", "GetProcAddress(#104)",
                  "LoadLibraryExW(dwmapi.dll)", "GetProcAddress(DwmSetWindowAttribute)",
                  "uxtheme#135(1)", "uxtheme#104"}));
    EXPECT_EQ(fake.references[fake.uxtheme], 1);
    EXPECT_EQ(fake.references[fake.dwmapi], 1);
    const HWND window = fake_window_system::window_handle(5);
    EXPECT_TRUE(zolib::wnd::permit_dark_mode(window, true));
    EXPECT_EQ(zolib::wnd::set_window_theme(window, L"X", nullptr), S_OK);
    const BOOL value = TRUE;
    EXPECT_EQ(zolib::wnd::dwm_set_window_attribute(window, 20, &value, sizeof value), S_OK);
    EXPECT_EQ(fake.permit_calls.size(), 1u);
    EXPECT_EQ(fake.theme_calls.size(), 1u);
    EXPECT_EQ(fake.attribute_calls.size(), 1u);
  }
  EXPECT_EQ(fake.references[fake.uxtheme], 0);
  EXPECT_EQ(fake.references[fake.dwmapi], 0);
  EXPECT_EQ(fake.count("FreeLibrary"), 2u);
}

TEST(theming_base, missing_libraries_and_exports_leave_the_fallbacks) {
  struct fallback_case {
    const char* what;
    std::function<void(fake_window_system&)> arrange;
    bool permit, theme, attribute; // whether the system's function stays
    size_t lookups, frees;
  } const cases[] = {
      {"no uxtheme.dll", [](auto& f) { f.system_libraries.erase(L"uxtheme.dll"); }, false, false,
       true, 1, 1},
      {"no dwmapi.dll", [](auto& f) { f.system_libraries.erase(L"dwmapi.dll"); }, true, true, false,
       5, 1},
      {"no ordinal 133", [](auto& f) { f.remove_export(f.uxtheme, "#133"); }, false, true, true, 6,
       2},
      {"no SetWindowTheme", [](auto& f) { f.remove_export(f.uxtheme, "SetWindowTheme"); }, true,
       false, true, 6, 2},
      {"no DwmSetWindowAttribute",
       [](auto& f) { f.remove_export(f.dwmapi, "DwmSetWindowAttribute"); }, true, true, false, 6,
       2},
      {"no RtlGetVersion, so no build for the ordinals",
       [](auto& f) { f.remove_export(f.ntdll, "RtlGetVersion"); }, false, true, true, 3, 2},
      {"no library at all", [](auto& f) { f.fail("LoadLibraryExW"); }, false, false, false, 0, 0},
  };
  for (const fallback_case& c : cases) {
    SCOPED_TRACE(c.what);
    fake_window_system fake;
    c.arrange(fake);
    set_light_theme(fake, 0);
    {
      probe_dlg dialog;
      const HWND window = fake.dialog_window;
      EXPECT_EQ(zolib::wnd::permit_dark_mode(window, true), c.permit);
      EXPECT_EQ(zolib::wnd::set_window_theme(window, L"X", nullptr) == S_OK, c.theme);
      const BOOL value = TRUE;
      const HRESULT attribute =
          zolib::wnd::dwm_set_window_attribute(window, 20, &value, sizeof value);
      EXPECT_EQ(attribute, c.attribute ? S_OK : E_NOTIMPL);
      EXPECT_EQ(fake.permit_calls.size(), c.permit ? 1u : 0u);
      EXPECT_EQ(fake.theme_calls.size(), c.theme ? 1u : 0u);
      EXPECT_EQ(fake.attribute_calls.size(), c.attribute ? 1u : 0u);
      // Nothing is looked up in a library that did not load.
      EXPECT_EQ(fake.count("GetProcAddress"), c.lookups);

      // The dialog still opens, and dark still gives the brushes.
      EXPECT_EQ(probe_send(fake, WM_INITDIALOG), 0);
      EXPECT_TRUE(zolib::wnd::dark_mode);
      EXPECT_EQ(fake.brushes.size(), 2u);
      EXPECT_NE(probe_send(fake, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(test_dc)), 0);
    }
    EXPECT_EQ(fake.count("FreeLibrary"), c.frees);
    for (const auto& reference : fake.references)
      EXPECT_EQ(reference.second, 0);
  }
}

TEST(theming_base, two_bases_hold_the_libraries_until_the_last_goes) {
  fake_window_system fake;
  auto* first = new probe_dlg;
  {
    probe_dlg second;
    EXPECT_EQ(fake.references[fake.uxtheme], 2);
    EXPECT_EQ(fake.references[fake.dwmapi], 2);
    delete first;
    EXPECT_EQ(fake.references[fake.uxtheme], 1);
    EXPECT_EQ(fake.references[fake.dwmapi], 1);
    // The entry points stay those of the libraries still held.
    EXPECT_TRUE(zolib::wnd::permit_dark_mode(fake.dialog_window, true));
  }
  EXPECT_EQ(fake.references[fake.uxtheme], 0);
  EXPECT_EQ(fake.references[fake.dwmapi], 0);
}

TEST(dark_test, only_a_32_bit_value_of_0_is_dark) {
  struct registry_case {
    fake_window_system::value_kind kind;
    DWORD value;
    bool fails;
    bool dark;
  } const cases[] = {
      {fake_window_system::value_kind::dword, 0, false, true},
      {fake_window_system::value_kind::dword, 1, false, false},
      {fake_window_system::value_kind::dword, 2, false, false},
      {fake_window_system::value_kind::dword, 0xFFFFFFFF, false, false},
      // Systems before dark mode have neither the value nor the key.
      {fake_window_system::value_kind::missing, 0, false, false},
      // Binary zeros, and the text "0", whose bytes stay behind in the buffer.
      {fake_window_system::value_kind::wrong_type, 0, false, false},
      {fake_window_system::value_kind::wrong_type, 0x30, false, false},
      {fake_window_system::value_kind::dword, 0, true, false}, // no access
  };
  for (const registry_case& c : cases) {
    fake_window_system fake;
    fake.light_theme_kind = c.kind;
    fake.light_theme_value = c.value;
    if (c.fails)
      fake.fail("RegGetValueW");
    EXPECT_EQ(zolib::wnd::apps_use_dark_theme_now(), c.dark)
        << static_cast<int>(c.kind) << " " << c.value;
    ASSERT_EQ(fake.registry_calls.size(), 1u);
    const auto& call = fake.registry_calls[0];
    EXPECT_EQ(call.key, HKEY_CURRENT_USER);
    EXPECT_EQ(call.sub_key, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");
    EXPECT_EQ(call.value, L"AppsUseLightTheme");
    EXPECT_EQ(call.flags, static_cast<DWORD>(RRF_RT_REG_DWORD));
    EXPECT_FALSE(call.wants_type);
    EXPECT_EQ(call.size, 4u);
  }
}

struct colour_row {
  UINT message;
  const char* name;
  COLORREF brush;              // CLR_INVALID: no brush, answer 0
  bool white_transparent_text; // and the brush's colour as the background colour
};

const colour_row colour_rows[] = {
    {WM_CTLCOLOREDIT, "WM_CTLCOLOREDIT", 0x2D2D2D, true},
    {WM_CTLCOLORLISTBOX, "WM_CTLCOLORLISTBOX", 0x2D2D2D, true},
    {WM_CTLCOLORSTATIC, "WM_CTLCOLORSTATIC", 0x202020, true},
    {WM_CTLCOLORBTN, "WM_CTLCOLORBTN", 0x202020, false},
    {WM_CTLCOLORDLG, "WM_CTLCOLORDLG", 0x202020, false},
    {WM_CTLCOLORSCROLLBAR, "WM_CTLCOLORSCROLLBAR", 0x202020, false},
    {WM_CTLCOLORMSGBOX, "WM_CTLCOLORMSGBOX", CLR_INVALID, false},
    {WM_PAINT, "WM_PAINT", CLR_INVALID, false},
};

TEST(dark_setup, dark_choice_themes_the_window_makes_two_brushes_and_answers_the_colours) {
  fake_window_system fake;
  set_light_theme(fake, 0);
  probe_dlg dialog;
  fake.calls.clear();
  EXPECT_EQ(probe_send(fake, WM_INITDIALOG), 0);
  EXPECT_EQ(fake.calls,
            (std::vector<std::string>{
                "uxtheme#133", "SystemParametersInfoW(" + std::to_string(SPI_GETHIGHCONTRAST) + ")",
                "RegGetValueW", "SetWindowTheme(DarkMode_Explorer)", "DwmSetWindowAttribute(20)",
                "CreateSolidBrush(202020)", "CreateSolidBrush(2D2D2D)", "EnumChildWindows",
                "on_message(" + std::to_string(WM_INITDIALOG) + ")"}));
  ASSERT_EQ(fake.permit_calls.size(), 1u);
  EXPECT_EQ(fake.permit_calls[0], std::make_pair(fake.dialog_window, true));
  ASSERT_EQ(fake.theme_calls.size(), 1u);
  EXPECT_EQ(fake.theme_calls[0].window, fake.dialog_window);
  EXPECT_FALSE(fake.theme_calls[0].has_ids);
  ASSERT_EQ(fake.attribute_calls.size(), 1u);
  EXPECT_EQ(fake.attribute_calls[0].window, fake.dialog_window);
  EXPECT_EQ(fake.attribute_calls[0].attribute, 20u);
  EXPECT_EQ(fake.attribute_calls[0].value, TRUE);
  EXPECT_EQ(fake.attribute_calls[0].size, 4u);
  EXPECT_TRUE(zolib::wnd::dark_mode);

  for (const colour_row& row : colour_rows) {
    SCOPED_TRACE(row.name);
    fake.bk_modes.clear();
    fake.text_colours.clear();
    fake.bk_colours.clear();
    const INT_PTR answer = probe_send(fake, row.message, reinterpret_cast<WPARAM>(test_dc));
    if (row.brush == CLR_INVALID) {
      EXPECT_EQ(answer, 0);
    } else {
      ASSERT_EQ(fake.brushes.count(reinterpret_cast<HBRUSH>(answer)), 1u);
      EXPECT_EQ(fake.brushes[reinterpret_cast<HBRUSH>(answer)], row.brush);
    }
    if (row.white_transparent_text) {
      EXPECT_EQ(fake.bk_modes, (std::map<HDC, int>{{test_dc, TRANSPARENT}}));
      EXPECT_EQ(fake.text_colours, (std::map<HDC, COLORREF>{{test_dc, 0xFFFFFF}}));
      EXPECT_EQ(fake.bk_colours, (std::map<HDC, COLORREF>{{test_dc, row.brush}}));
    } else {
      EXPECT_TRUE(fake.bk_modes.empty());
      EXPECT_TRUE(fake.text_colours.empty());
      EXPECT_TRUE(fake.bk_colours.empty());
    }
  }
}

TEST(dark_setup, the_build_decides_the_ordinals_and_the_caption_attribute) {
  struct build_case {
    DWORD build;
    std::set<DWORD> attributes; // what DwmSetWindowAttribute takes on that build
    std::vector<std::string> calls;
    bool preferred_mode; // 135 taken as SetPreferredAppMode, else as AllowDarkModeForApp
  } const cases[] = {
      // Windows 10 1803: no dark-mode ordinals, no dark caption.
      {17134, {}, {"DwmSetWindowAttribute(20)", "DwmSetWindowAttribute(19)"}, false},
      // 1809: AllowDarkModeForApp(true); the caption attribute is 19.
      {17763,
       {19},
       {"GetProcAddress(#133)", "GetProcAddress(#135)", "GetProcAddress(#104)", "uxtheme#135(1)",
        "uxtheme#104", "uxtheme#133", "DwmSetWindowAttribute(20)", "DwmSetWindowAttribute(19)"},
       false},
      // 1903: SetPreferredAppMode(AllowDark).
      {18362,
       {19},
       {"GetProcAddress(#133)", "GetProcAddress(#135)", "GetProcAddress(#104)", "uxtheme#135(1)",
        "uxtheme#104", "uxtheme#133", "DwmSetWindowAttribute(20)", "DwmSetWindowAttribute(19)"},
       true},
      // Windows 11: attribute 20 takes, 19 is not tried.
      {22000,
       {20},
       {"GetProcAddress(#133)", "GetProcAddress(#135)", "GetProcAddress(#104)", "uxtheme#135(1)",
        "uxtheme#104", "uxtheme#133", "DwmSetWindowAttribute(20)"},
       true},
  };
  for (const build_case& c : cases) {
    SCOPED_TRACE("build " + std::to_string(c.build));
    fake_window_system fake;
    fake.build = c.build;
    fake.dwm_attributes = c.attributes;
    set_light_theme(fake, 0);
    {
      probe_dlg dialog;
      const void* ordinal_135 = reinterpret_cast<void*>(fake.exports[{fake.uxtheme, "#135"}]);
      EXPECT_EQ(reinterpret_cast<void*>(zolib::wnd::set_preferred_app_mode) == ordinal_135,
                c.build >= 17763 && c.preferred_mode);
      EXPECT_EQ(reinterpret_cast<void*>(zolib::wnd::allow_dark_mode_for_app) == ordinal_135,
                c.build >= 17763 && !c.preferred_mode);
      EXPECT_EQ(probe_send(fake, WM_INITDIALOG), 0);
      std::vector<std::string> seen;
      for (const std::string& call : fake.calls)
        if (call.rfind("uxtheme#", 0) == 0 || call.rfind("GetProcAddress(#", 0) == 0 ||
            call.rfind("DwmSetWindowAttribute", 0) == 0)
          seen.push_back(call);
      EXPECT_EQ(seen, c.calls);
      // Each caption attempt asks for a dark caption; the dialog is dark whatever the build.
      for (const auto& attribute : fake.attribute_calls)
        EXPECT_EQ(attribute.value, TRUE);
      EXPECT_TRUE(zolib::wnd::dark_mode);
      EXPECT_EQ(fake.permit_calls.size(), c.build >= 17763 ? 1u : 0u);
    }
  }
}

// ---- Undocumented ordinals: taken only where no named export shares their address.

TEST(module_exports, an_ordinal_counts_only_while_no_name_has_its_address) {
  using fakes::fake_export;
  using fakes::fake_module_image;
  struct export_case {
    const char* what;
    std::vector<fake_export> exports;
    std::function<void(fake_module_image&)> spoil; // or null
    uint16_t ordinal;
    bool unnamed;
  } const cases[] = {
      {"unnamed", {{104, 0x1100, ""}, {2, 0x1200, "SetWindowTheme"}}, nullptr, 104, true},
      // Wine's uxtheme.dll: 104 is IsThemePartDefined.
      {"named at the ordinal", {{104, 0x1100, "IsThemePartDefined"}}, nullptr, 104, false},
      {"another ordinal's name at the same address",
       {{104, 0x1100, ""}, {110, 0x1100, "IsThemePartDefined"}},
       nullptr,
       104,
       false},
      {"a name elsewhere only", {{104, 0x1100, ""}, {110, 0x1108, "Other"}}, nullptr, 104, true},
      {"a gap in the table", {{103, 0x1100, ""}}, nullptr, 104, false},
      {"below the base", {{104, 0x1100, ""}}, nullptr, 0, false},
      {"past the last function", {{104, 0x1100, ""}}, nullptr, 141, false},
      {"no DOS signature", {{104, 0x1100, ""}}, [](auto& i) { i.data()[0] = 'X'; }, 104, false},
      {"no PE signature",
       {{104, 0x1100, ""}},
       [](auto& i) { i.data()[fake_module_image::nt_headers] = 'X'; },
       104,
       false},
      {"NT headers past the image",
       {{104, 0x1100, ""}},
       [](auto& i) { i.put32(0x3C, 0x7FFFFFF0); },
       104,
       false},
      {"a 32-bit optional header",
       {{104, 0x1100, ""}},
       [](auto& i) { i.put16(fake_module_image::optional_header, 0x10B); },
       104,
       false},
      {"no data directories",
       {{104, 0x1100, ""}},
       [](auto& i) { i.put32(fake_module_image::optional_header + 108, 0); },
       104,
       false},
      {"no export directory",
       {{104, 0x1100, ""}},
       [](auto& i) { i.put32(fake_module_image::optional_header + 112, 0); },
       104,
       false},
      {"an export directory past the image",
       {{104, 0x1100, ""}},
       [](auto& i) { i.put32(fake_module_image::optional_header + 112, 0x7FFFFF00); },
       104,
       false},
      {"a function table past the image",
       {{104, 0x1100, ""}},
       [](auto& i) { i.put32(fake_module_image::export_directory + 20, 0x40000000); },
       104,
       false},
      {"a name table past the image",
       {{104, 0x1100, ""}, {2, 0x1200, "SetWindowTheme"}},
       [](auto& i) { i.put32(fake_module_image::export_directory + 24, 0x40000000); },
       104,
       false},
  };
  for (const export_case& c : cases) {
    SCOPED_TRACE(c.what);
    fake_module_image image(1, 140, c.exports);
    if (c.spoil)
      c.spoil(image);
    EXPECT_EQ(
        zolib::wnd::ordinal_is_unnamed(image.data(), fake_module_image::image_size, c.ordinal),
        c.unnamed);
    EXPECT_EQ(zolib::wnd::module_ordinal_is_unnamed(image.module(), c.ordinal), c.unnamed);
  }
  EXPECT_FALSE(zolib::wnd::module_ordinal_is_unnamed(nullptr, 104));
  // An image cut short before its tables.
  fake_module_image image(1, 140, {{104, 0x1100, ""}});
  EXPECT_TRUE(zolib::wnd::ordinal_is_unnamed(image.data(), fake_module_image::image_size, 104));
  EXPECT_FALSE(zolib::wnd::ordinal_is_unnamed(image.data(), 0x210, 104));
}

TEST(dark_setup, a_named_ordinal_is_never_called) {
  struct named_case {
    const char* what;
    std::vector<fakes::fake_export> exports;
    bool permit, refresh; // whether 133 and 104 are taken
  } const cases[] = {
      // Wine 8: 104 is the named IsThemePartDefined, 133 and 135 are not exported.
      {"as under Wine",
       {{104, 0x1680, "IsThemePartDefined"}, {2, 0x1020, "SetWindowTheme"}},
       false,
       false},
      {"133 shares the address of a name",
       {{104, 0x1680, ""}, {133, 0x1850, ""}, {135, 0x1870, ""}, {20, 0x1850, "Named"}},
       false,
       true},
  };
  for (const named_case& c : cases) {
    SCOPED_TRACE(c.what);
    fake_window_system fake;
    fake.uxtheme_image.set_exports(1, 140, c.exports);
    set_light_theme(fake, 0);
    {
      probe_dlg dialog;
      EXPECT_EQ(fake.count("GetProcAddress(#104)"), c.refresh ? 1u : 0u);
      EXPECT_EQ(fake.count("GetProcAddress(#133)"), c.permit ? 1u : 0u);
      EXPECT_EQ(fake.count("uxtheme#104"), c.refresh ? 1u : 0u);
      EXPECT_EQ(reinterpret_cast<void*>(zolib::wnd::refresh_color_policy) ==
                    reinterpret_cast<void*>(fake.exports[{fake.uxtheme, "#104"}]),
                c.refresh);
      probe_send(fake, WM_INITDIALOG);
      EXPECT_EQ(fake.count("uxtheme#133"), c.permit ? 1u : 0u);
      // Named functions are still taken by name, and the dialog is still dark.
      EXPECT_EQ(fake.theme_calls.size(), 1u);
      EXPECT_TRUE(zolib::wnd::dark_mode);
    }
    for (const auto& reference : fake.references)
      EXPECT_EQ(reference.second, 0);
  }
}

// Wine's own uxtheme.dll: ordinal 104 is its named IsThemePartDefined, and 133 and 135 are
// missing. The theming base, handed that very image on a build with the dark-mode ordinals,
// takes none of them.
TEST(dark_setup, under_wines_uxtheme_ordinal_104_is_a_named_export_and_is_not_taken) {
  if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
    GTEST_SKIP() << "not under Wine";
  HMODULE uxtheme = LoadLibraryExW(L"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  ASSERT_NE(uxtheme, nullptr);
  const FARPROC by_ordinal = GetProcAddress(uxtheme, MAKEINTRESOURCEA(104));
  ASSERT_NE(by_ordinal, nullptr);
  EXPECT_EQ(by_ordinal, GetProcAddress(uxtheme, "IsThemePartDefined"));
  EXPECT_EQ(GetProcAddress(uxtheme, MAKEINTRESOURCEA(133)), nullptr);
  EXPECT_EQ(GetProcAddress(uxtheme, MAKEINTRESOURCEA(135)), nullptr);
  EXPECT_FALSE(zolib::wnd::module_ordinal_is_unnamed(uxtheme, 104));
  {
    fake_window_system fake;
    fake.build = 19045; // Windows 10 22H2
    fake.system_libraries[L"uxtheme.dll"] = uxtheme;
    fake.exports[{uxtheme, "#104"}] = by_ordinal;
    const FARPROC set_theme = GetProcAddress(uxtheme, "SetWindowTheme");
    fake.exports[{uxtheme, "SetWindowTheme"}] = set_theme;
    {
      probe_dlg dialog;
      EXPECT_EQ(fake.count("GetProcAddress(#104)"), 0u);
      EXPECT_NE(reinterpret_cast<void*>(zolib::wnd::refresh_color_policy),
                reinterpret_cast<void*>(by_ordinal));
      // The named function is still taken.
      EXPECT_EQ(reinterpret_cast<void*>(zolib::wnd::set_window_theme),
                reinterpret_cast<void*>(set_theme));
    }
    EXPECT_EQ(fake.references[uxtheme], 0);
  }
  FreeLibrary(uxtheme);
}

TEST(dark_setup, high_contrast_leaves_the_users_colours) {
  for (const DWORD light : {0u, 1u}) {
    fake_window_system fake;
    fake.high_contrast = true;
    set_light_theme(fake, light);
    fake.children = {{fake_window_system::window_handle(201), L"Button"}};
    probe_dlg dialog;
    EXPECT_EQ(probe_send(fake, WM_INITDIALOG), 0);
    EXPECT_FALSE(zolib::wnd::dark_mode);
    // The window is permitted dark rendering, which the system withholds in high contrast;
    // theme and caption are the light ones.
    EXPECT_EQ(fake.permit_calls.size(), 1u);
    ASSERT_EQ(fake.theme_calls.size(), 1u);
    EXPECT_FALSE(fake.theme_calls[0].has_name);
    ASSERT_EQ(fake.attribute_calls.size(), 1u);
    EXPECT_EQ(fake.attribute_calls[0].value, FALSE);
    EXPECT_TRUE(fake.brushes.empty());
    EXPECT_EQ(fake.count("EnumChildWindows"), 0u);
    for (const colour_row& row : colour_rows)
      EXPECT_EQ(probe_send(fake, row.message, reinterpret_cast<WPARAM>(test_dc)), 0) << row.name;
    EXPECT_TRUE(fake.text_colours.empty());
  }
}

TEST(dark_setup, light_choice_still_sets_theme_and_caption_but_answers_no_colour) {
  fake_window_system fake;
  set_light_theme(fake, 1);
  fake.children = {{fake_window_system::window_handle(201), L"Button"}};
  probe_dlg dialog;
  EXPECT_EQ(probe_send(fake, WM_INITDIALOG), 0);
  EXPECT_FALSE(zolib::wnd::dark_mode);
  EXPECT_EQ(fake.permit_calls.size(), 1u);
  ASSERT_EQ(fake.theme_calls.size(), 1u);
  EXPECT_FALSE(fake.theme_calls[0].has_name);
  ASSERT_EQ(fake.attribute_calls.size(), 1u);
  EXPECT_EQ(fake.attribute_calls[0].attribute, 20u);
  EXPECT_EQ(fake.attribute_calls[0].value, FALSE);
  EXPECT_TRUE(fake.brushes.empty());
  EXPECT_EQ(fake.count("EnumChildWindows"), 0u);
  for (const colour_row& row : colour_rows)
    EXPECT_EQ(probe_send(fake, row.message, reinterpret_cast<WPARAM>(test_dc)), 0) << row.name;
  EXPECT_TRUE(fake.bk_modes.empty());
  EXPECT_TRUE(fake.text_colours.empty());
  EXPECT_TRUE(fake.bk_colours.empty());
}

TEST(dark_setup, a_second_initdialog_makes_no_new_brushes) {
  fake_window_system fake;
  set_light_theme(fake, 0);
  {
    probe_dlg dialog;
    probe_send(fake, WM_INITDIALOG);
    const INT_PTR first = probe_send(fake, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(test_dc));
    probe_send(fake, WM_INITDIALOG);
    EXPECT_EQ(fake.count("CreateSolidBrush"), 2u);
    EXPECT_EQ(probe_send(fake, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(test_dc)), first);
  }
  // Both brushes go with the object.
  ASSERT_EQ(fake.brushes.size(), 2u);
  for (const auto& brush : fake.brushes)
    EXPECT_EQ(fake.deleted.count(brush.first), 1u);
  EXPECT_EQ(fake.deleted.size(), 2u);
}

TEST(dark_setup, a_brush_that_cannot_be_made_leaves_the_default_colour) {
  fake_window_system fake;
  set_light_theme(fake, 0);
  fake.fail("CreateSolidBrush");
  {
    probe_dlg dialog;
    probe_send(fake, WM_INITDIALOG);
    EXPECT_TRUE(zolib::wnd::dark_mode);
    for (const colour_row& row : colour_rows)
      EXPECT_EQ(probe_send(fake, row.message, reinterpret_cast<WPARAM>(test_dc)), 0) << row.name;
  }
  EXPECT_EQ(fake.count("DeleteObject"), 0u);
}

TEST(dark_setup, the_handlers_own_non_zero_answer_wins) {
  fake_window_system fake;
  set_light_theme(fake, 0);
  probe_dlg dialog;
  probe_send(fake, WM_INITDIALOG);
  for (const colour_row& row : colour_rows)
    dialog.answers[row.message] = 0x4242;
  for (const colour_row& row : colour_rows)
    EXPECT_EQ(probe_send(fake, row.message, reinterpret_cast<WPARAM>(test_dc)), 0x4242) << row.name;
  EXPECT_TRUE(fake.bk_modes.empty());
  EXPECT_TRUE(fake.text_colours.empty());
  EXPECT_TRUE(fake.bk_colours.empty());
}

TEST(dark_setup, exactly_six_class_names_take_the_dark_control_theme) {
  struct class_row {
    const wchar_t* name;
    bool themed;
  } const rows[] = {
      {L"Button", true},
      {L"Static", true},
      {L"Edit", true},
      {L"ListBox", true},
      {L"SysListView32", true},
      {L"SysTreeView32", true},
      {L"button", false},
      {L"BUTTON", false},
      {L"listbox", false},
      {L"Buttons", false},
      {L"Butto", false},
      {L"EditX", false},
      {L"SysListView", false},
      {L"SysTreeView32 ", false},
      {L"ComboBox", false},
      {L"#32770", false},
      {L"", false},
  };
  fake_window_system fake;
  set_light_theme(fake, 0);
  uintptr_t n = 300;
  std::vector<HWND> themed;
  for (const class_row& row : rows) {
    const HWND child = fake_window_system::window_handle(n++);
    fake.children.emplace_back(child, row.name);
    if (row.themed)
      themed.push_back(child);
    EXPECT_EQ(zolib::wnd::takes_dark_theme(row.name), row.themed) << ascii(row.name);
  }
  probe_dlg dialog;
  probe_send(fake, WM_INITDIALOG);
  // Every child is visited; the dialog's own theme call comes first.
  EXPECT_EQ(fake.visited.size(), fake.children.size());
  std::vector<HWND> seen;
  for (size_t i = 1; i < fake.theme_calls.size(); ++i) {
    seen.push_back(fake.theme_calls[i].window);
    EXPECT_EQ(fake.theme_calls[i].name, L"DarkMode_Explorer");
    EXPECT_FALSE(fake.theme_calls[i].has_ids);
  }
  EXPECT_EQ(seen, themed);
}

TEST(child_enumeration, a_second_enumerator_runs_no_enumeration) {
  fake_window_system fake;
  fake.children = {{fake_window_system::window_handle(401), L"Edit"}};
  using enumerator = probe_dlg::enum_items_to_darkmode;
  probe_dlg dialog; // the entry points must be set
  enumerator first;
  {
    enumerator second;
    EXPECT_EQ(zolib::wnd::zo_wnd_enum<enumerator>::current, &first);
    second.enumerate(fake.dialog_window);
    EXPECT_EQ(fake.count("EnumChildWindows"), 0u);
  }
  first.enumerate(fake.dialog_window);
  EXPECT_EQ(fake.count("EnumChildWindows"), 1u);
  EXPECT_EQ(fake.theme_calls.size(), 1u);
}

TEST(dialog_procedure, serves_the_first_object_only_and_none_after_it_goes) {
  fake_window_system fake;
  set_light_theme(fake, 1);
  {
    probe_dlg first;
    {
      probe_dlg second;
      EXPECT_EQ(probe_dlg::current, &first);
      first.answers[WM_USER] = 7;
      EXPECT_EQ(probe_send(fake, WM_USER), 7);
      EXPECT_EQ(first.seen, std::vector<UINT>{WM_USER});
      EXPECT_TRUE(second.seen.empty());
    }
    EXPECT_EQ(probe_dlg::current, &first);
  }
  EXPECT_EQ(probe_dlg::current, nullptr);
  EXPECT_EQ(probe_send(fake, WM_USER), 0);
  probe_dlg later;
  EXPECT_EQ(probe_dlg::current, &later);
}

// ---- Fitting the dialog into the work area.

// The template's rectangles in dialog units: x, y, width, height.
struct dlu_rect {
  LONG x, y, cx, cy;
};
constexpr dlu_rect client_dlu{0, 0, 315, 198};
constexpr dlu_rect version_dlu{36, 6, 234, 24};
constexpr dlu_rect list_dlu{6, 36, 66, 156};
constexpr dlu_rect page_dlu{78, 36, 231, 126};
constexpr dlu_rect button_dlu{261, 180, 48, 12};
// The window frame around the client area: borders and caption.
constexpr LONG frame_side = 3, frame_top = 26, frame_bottom = 3;

RECT pixels(const dlu_rect& r, LONG per_100_x, LONG per_100_y) {
  return {r.x * per_100_x / 100, r.y * per_100_y / 100, (r.x + r.cx) * per_100_x / 100,
          (r.y + r.cy) * per_100_y / 100};
}

// The layout at per_100 pixels per 100 dialog units, its window's top left corner at x, y. The
// message font gives the units: 9 pt Tahoma about 150 by 163, 30 pt about 550 by 598 (the
// window 1738 by 1213).
zolib::dlg::zo_fit_layout layout_at(LONG per_100_x, LONG per_100_y, LONG x, LONG y) {
  zolib::dlg::zo_fit_layout layout;
  const RECT client = pixels(client_dlu, per_100_x, per_100_y);
  layout.window = {x, y, x + client.right + 2 * frame_side,
                   y + frame_top + client.bottom + frame_bottom};
  layout.version = pixels(version_dlu, per_100_x, per_100_y);
  layout.list = pixels(list_dlu, per_100_x, per_100_y);
  layout.page = pixels(page_dlu, per_100_x, per_100_y);
  layout.button = pixels(button_dlu, per_100_x, per_100_y);
  return layout;
}

bool same_rect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool rect_within(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

std::string rect_text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

// Every control inside the client area, none over another, the scrolling ones no smaller than
// the button's width and twice its height.
void expect_reachable(const zolib::dlg::zo_fit_layout& l) {
  const RECT client = {0, 0, l.window.right - l.window.left - 2 * frame_side,
                       l.window.bottom - l.window.top - frame_top - frame_bottom};
  for (const RECT* control : {&l.version, &l.list, &l.page, &l.button})
    EXPECT_TRUE(rect_within(*control, client))
        << rect_text(*control) << " in " << rect_text(client);
  EXPECT_LE(l.list.right, l.page.left);
  EXPECT_LE(l.version.bottom, l.page.top);
  EXPECT_LE(l.page.bottom, l.button.top);
  EXPECT_LE(l.list.right, l.button.left);
  const LONG min_width = l.button.right - l.button.left;
  const LONG min_height = 2 * (l.button.bottom - l.button.top);
  for (const RECT* scrolling : {&l.list, &l.page}) {
    EXPECT_GE(scrolling->right - scrolling->left, min_width);
    EXPECT_GE(scrolling->bottom - scrolling->top, min_height);
  }
}

TEST(dialog_fit, keeps_the_dialog_in_the_work_area_by_shrinking_the_list_and_the_page) {
  struct fit_case {
    const char* what;
    LONG per_100_x, per_100_y, x, y;
    RECT work;
    RECT window; // expected
    LONG page_cut_x, page_cut_y, list_cut_x, list_cut_y;
  } const cases[] = {
      {"9 pt, inside", 150, 163, 700, 400, {0, 0, 1920, 1040}, {700, 400, 1178, 751}, 0, 0, 0, 0},
      {"9 pt, beyond the right and bottom edges",
       150,
       163,
       1800,
       900,
       {0, 0, 1920, 1040},
       {1442, 689, 1920, 1040},
       0,
       0,
       0,
       0},
      // The issue's case: 1738 by 1213 on 1920 by 1080 with a 40-pixel taskbar.
      {"30 pt, too tall",
       550,
       598,
       91,
       -86,
       {0, 0, 1920, 1040},
       {91, 0, 1829, 1040},
       0,
       173,
       0,
       173},
      {"30 pt, too wide and tall",
       550,
       598,
       -229,
       -226,
       {0, 0, 1280, 760},
       {0, 0, 1280, 760},
       458,
       453,
       0,
       453},
      {"30 pt, a second monitor with its taskbar on top",
       550,
       598,
       1691,
       -74,
       {1920, 40, 3200, 1024},
       {1920, 40, 3200, 1024},
       458,
       229,
       0,
       229},
      // The page and then the list give up their width; the height stops at the minimum and
      // the window keeps its caption and left edge in the work area.
      {"30 pt, too small for the minimum",
       550,
       598,
       -549,
       -366,
       {0, 0, 640, 480},
       {0, 0, 640, 604},
       1006,
       609,
       92,
       609},
  };
  for (const fit_case& c : cases) {
    SCOPED_TRACE(c.what);
    const zolib::dlg::zo_fit_layout before = layout_at(c.per_100_x, c.per_100_y, c.x, c.y);
    const zolib::dlg::zo_fit_layout after = zolib::dlg::fit_layout(before, c.work);
    EXPECT_TRUE(same_rect(after.window, c.window)) << rect_text(after.window);
    const auto cut_x = [](const RECT& a, const RECT& b) {
      return (a.right - a.left) - (b.right - b.left);
    };
    const auto cut_y = [](const RECT& a, const RECT& b) {
      return (a.bottom - a.top) - (b.bottom - b.top);
    };
    EXPECT_EQ(cut_x(before.page, after.page), c.page_cut_x);
    EXPECT_EQ(cut_y(before.page, after.page), c.page_cut_y);
    EXPECT_EQ(cut_x(before.list, after.list), c.list_cut_x);
    EXPECT_EQ(cut_y(before.list, after.list), c.list_cut_y);
    // The button keeps its size and its corner; the version line keeps its height.
    EXPECT_EQ(cut_x(before.button, after.button), 0);
    EXPECT_EQ(cut_y(before.button, after.button), 0);
    EXPECT_EQ(after.button.left, before.button.left - c.page_cut_x - c.list_cut_x);
    EXPECT_EQ(after.button.top, before.button.top - c.page_cut_y);
    EXPECT_EQ(cut_y(before.version, after.version), 0);
    expect_reachable(after);
    if (c.page_cut_x == 0 && c.page_cut_y == 0) {
      for (const auto& [was, now] :
           {std::make_pair(before.version, after.version), std::make_pair(before.list, after.list),
            std::make_pair(before.page, after.page)})
        EXPECT_TRUE(same_rect(was, now));
    }
  }
}

// ---- quarn_dlg over the double.

// A mixer model without devices, whose devices would or would not have a device map.
std::unique_ptr<zolib::mxr::zo_mxr> mixer_with_map(bool device_map) {
  recording_mixer::settings config;
  config.has_device = false;
  config.device_map = device_map;
  return std::make_unique<recording_mixer>(std::move(config));
}

std::wstring loaded(uint32_t id) {
  wide_text text;
  text.load_string(GetModuleHandleW(nullptr), id);
  return text.text();
}

std::wstring help_page() {
  page_builder builder;
  return builder.build_help_page(GetModuleHandleW(nullptr));
}

// What a device page shows: the page, or the console's message where the audio services are
// out of reach (as in a test process without them).
std::wstring device_page(bool map) {
  page_builder builder;
  const std::wstring page =
      map ? builder.build_device_map_page() : builder.build_device_info_page();
  return builder.devices_listed() ? page : loaded(IDS_CONTROL_FAILED);
}

// What the sessions page shows: the page, or the message of -a where no device lists sessions.
std::wstring session_page() {
  page_builder builder;
  const wchar_t* page = builder.build_session_list();
  return page ? page : loaded(IDS_CONTROL_FAILED);
}

std::wstring version_page() {
  page_builder builder;
  return builder.build_version_page();
}

struct info_dialog : testing::Test {
  fake_window_system fake;
  std::unique_ptr<zolib::mxr::zo_mxr> mixer = mixer_with_map(true);
  HINSTANCE module = GetModuleHandleW(nullptr);
  builder_pages pages;

  void SetUp() override { set_light_theme(fake, 1); }
  INT_PTR send(UINT message, WPARAM wparam = 0) {
    return quarn_dlg::dlg_proc(fake.dialog_window, message, wparam, 0);
  }
  const fake_window_system::list_box& list() { return fake.lists[IDC_PAGE_LIST]; }
};

TEST_F(info_dialog, opens_with_four_pages_the_first_selected_and_shown) {
  quarn_dlg dialog(mixer, module, pages);
  EXPECT_EQ(send(WM_INITDIALOG), 1);
  ASSERT_EQ(list().items.size(), 4u);
  EXPECT_EQ(list().items[0].text, loaded(IDS_DEVICE_INFO));
  EXPECT_EQ(list().items[1].text, loaded(IDS_DEVICE_MAP));
  EXPECT_EQ(list().items[2].text, loaded(IDS_HELP));
  EXPECT_EQ(list().items[3].text, loaded(IDS_SESSIONS));
  EXPECT_FALSE(list().items[0].text.empty());
  EXPECT_FALSE(list().items[3].text.empty());
  EXPECT_EQ(list().items[0].data, 1);
  EXPECT_EQ(list().items[1].data, 2);
  EXPECT_EQ(list().items[2].data, 0);
  EXPECT_EQ(list().items[3].data, 3);
  EXPECT_EQ(list().selected, 0);
  EXPECT_EQ(fake.texts[IDC_VERSION], version_page());
  EXPECT_EQ(fake.texts[IDC_PAGE_TEXT], device_page(false));
  EXPECT_EQ(fake.set_text_counts[IDC_PAGE_TEXT], 1);
}

TEST_F(info_dialog, a_mixer_whose_devices_have_no_map_lists_no_device_map) {
  mixer = mixer_with_map(false);
  quarn_dlg dialog(mixer, module, pages);
  send(WM_INITDIALOG);
  ASSERT_EQ(list().items.size(), 3u);
  EXPECT_EQ(list().items[0].text, loaded(IDS_DEVICE_INFO));
  EXPECT_EQ(list().items[0].data, 1);
  EXPECT_EQ(list().items[1].text, loaded(IDS_HELP));
  EXPECT_EQ(list().items[1].data, 0);
  EXPECT_EQ(list().items[2].text, loaded(IDS_SESSIONS));
  EXPECT_EQ(list().items[2].data, 3);
}

TEST_F(info_dialog, the_mixer_is_read_through_the_slot_at_each_use) {
  quarn_dlg dialog(mixer, module, pages);
  mixer = mixer_with_map(false); // replaced after the dialog object was made
  send(WM_INITDIALOG);
  EXPECT_EQ(list().items.size(), 3u);
}

TEST_F(info_dialog, page_names_that_cannot_be_loaded_keep_their_items) {
  // A module without the program's string table.
  quarn_dlg dialog(mixer, GetModuleHandleW(L"ntdll.dll"), pages);
  send(WM_INITDIALOG);
  ASSERT_EQ(list().items.size(), 4u);
  for (const auto& item : list().items)
    EXPECT_EQ(item.text, L"");
  EXPECT_EQ(list().items[0].data, 1);
  EXPECT_EQ(list().items[1].data, 2);
  EXPECT_EQ(list().items[2].data, 0);
  EXPECT_EQ(list().items[3].data, 3);
}

TEST_F(info_dialog, the_selected_items_data_names_the_page_and_anything_else_is_help) {
  const std::wstring help = help_page();
  // A percent sign shows as one, as on the console.
  ASSERT_NE(help.find(L"Volume(0-100)%\r\n"), std::wstring::npos);
  ASSERT_EQ(help.find(L"%%"), std::wstring::npos);
  struct page_row {
    int selected; // list index, or LB_ERR
    LPARAM data;  // given to the selected item
    std::wstring page;
  } const rows[] = {
      {0, 1, device_page(false)},
      {1, 2, device_page(true)},
      {2, 0, help},
      {3, 3, session_page()},
      {1, 7, help},
      {0, -5, help},
      {LB_ERR, 0, help},
  };
  quarn_dlg dialog(mixer, module, pages);
  send(WM_INITDIALOG);
  for (const page_row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.selected << " " << row.data);
    fake.lists[IDC_PAGE_LIST].selected = row.selected;
    if (row.selected != LB_ERR)
      fake.lists[IDC_PAGE_LIST].items[row.selected].data = row.data;
    fake.texts[IDC_PAGE_TEXT] = L"(old)";
    EXPECT_EQ(send(WM_COMMAND, MAKEWPARAM(IDC_PAGE_LIST, LBN_SELCHANGE)), 1);
    EXPECT_EQ(fake.texts[IDC_PAGE_TEXT], row.page);
  }
}

// Page mixers: audio services out of reach (no enumerator), and services that list no device.
void unreachable_mixer(std::unique_ptr<zolib::mxr::zo_mxr>& slot) {
  slot = std::make_unique<zolib::mxr::zo_mxr_ca>(nullptr);
}
void empty_machine(std::unique_ptr<zolib::mxr::zo_mxr>& slot) {
  slot = mixer_with_map(true);
}

TEST_F(info_dialog, device_and_session_pages_say_when_the_audio_services_are_out_of_reach) {
  const std::wstring failed = loaded(IDS_CONTROL_FAILED);
  ASSERT_EQ(failed, L"Device control failed.");
  struct reach_row {
    mixer_factory make;
    int32_t data;
    std::wstring page;
  } const rows[] = {
      {unreachable_mixer, page_device_info, failed},
      {unreachable_mixer, page_device_map, failed},
      {unreachable_mixer, page_sessions, failed},
      {unreachable_mixer, page_help, help_page()},
      // An empty machine is no failure: its device pages are empty, as on the console.
      {empty_machine, page_device_info, L""},
      {empty_machine, page_device_map, L""},
      {empty_machine, page_sessions, L""},
  };
  for (const reach_row& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << (row.make == unreachable_mixer ? "out of reach " : "empty ") << row.data);
    fake_window_system local;
    set_light_theme(local, 1);
    builder_pages row_pages(row.make);
    quarn_dlg dialog(mixer, module, row_pages);
    quarn_dlg::dlg_proc(local.dialog_window, WM_INITDIALOG, 0, 0);
    auto& items = local.lists[IDC_PAGE_LIST].items;
    const auto item = std::find_if(items.begin(), items.end(),
                                   [&](const auto& entry) { return entry.data == row.data; });
    ASSERT_NE(item, items.end());
    local.lists[IDC_PAGE_LIST].selected = static_cast<int>(item - items.begin());
    quarn_dlg::dlg_proc(local.dialog_window, WM_COMMAND, MAKEWPARAM(IDC_PAGE_LIST, LBN_SELCHANGE),
                        0);
    EXPECT_EQ(local.texts[IDC_PAGE_TEXT], row.page);
  }
}

TEST_F(info_dialog, commands_end_the_dialog_or_change_the_page_and_nothing_else) {
  struct command_row {
    WORD id;
    WORD code;
    INT_PTR result;
    INT_PTR ended_with; // -1: not ended
    bool page_shown;
  } const rows[] = {
      {IDOK, BN_CLICKED, 1, IDOK, false},
      {IDCANCEL, 0, 1, IDCANCEL, false},
      {IDC_PAGE_LIST, LBN_SELCHANGE, 1, -1, true},
      {IDC_PAGE_LIST, LBN_DBLCLK, 0, -1, false},
      {IDC_PAGE_LIST, LBN_SETFOCUS, 0, -1, false},
      {IDC_PAGE_LIST, LBN_KILLFOCUS, 0, -1, false},
      {IDC_PAGE_TEXT, EN_SETFOCUS, 0, -1, false},
      {IDC_VERSION, EN_CHANGE, 0, -1, false},
      {3, BN_CLICKED, 0, -1, false},
  };
  quarn_dlg dialog(mixer, module, pages);
  send(WM_INITDIALOG);
  for (const command_row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.id << "/" << row.code);
    fake.end_calls.clear();
    const int shown = fake.set_text_counts[IDC_PAGE_TEXT];
    EXPECT_EQ(send(WM_COMMAND, MAKEWPARAM(row.id, row.code)), row.result);
    if (row.ended_with < 0) {
      EXPECT_TRUE(fake.end_calls.empty());
    } else {
      EXPECT_EQ(fake.end_calls,
                (std::vector<std::pair<HWND, INT_PTR>>{{fake.dialog_window, row.ended_with}}));
    }
    EXPECT_EQ(fake.set_text_counts[IDC_PAGE_TEXT], shown + (row.page_shown ? 1 : 0));
  }
}

TEST_F(info_dialog, a_second_dialog_object_is_not_current) {
  quarn_dlg first(mixer, module, pages);
  {
    quarn_dlg second(mixer, module, pages);
    EXPECT_EQ(quarn_dlg::current, &first);
  }
  EXPECT_EQ(quarn_dlg::current, &first);
}

// The program's own template bytes, for the double's resource.
bytes program_dialog() {
  return resource_bytes(RT_DIALOG, IDD_INFO, 0x411);
}

TEST_F(info_dialog, the_i_option_runs_the_dialog_modally_and_cleans_up) {
  for (const wchar_t* option : {L"-i", L"-I", L"-info"}) {
    SCOPED_TRACE(ascii(option));
    fake_window_system local;
    set_light_theme(local, 0);
    local.resource_module = module;
    local.dialogs[IDD_INFO] = program_dialog();
    bool served = false;
    local.steps = {
        [&](fake_window_system& f, DLGPROC procedure) {
          served = quarn_dlg::current != nullptr;
          // Help is the third item.
          f.lists[IDC_PAGE_LIST].selected = 2;
          f.send(procedure, WM_COMMAND, MAKEWPARAM(IDC_PAGE_LIST, LBN_SELCHANGE), 0);
        },
        [](fake_window_system& f, DLGPROC procedure) {
          f.send(procedure, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
        },
        [](fake_window_system&, DLGPROC) { ADD_FAILURE() << "a step ran after the end"; },
    };
    command_state state;
    state.mixer = mixer_with_map(true);
    EXPECT_EQ(process_argument(state, module, option), 0u);
    EXPECT_TRUE(state.done);
    EXPECT_TRUE(served);
    EXPECT_EQ(quarn_dlg::current, nullptr);

    ASSERT_EQ(local.runs.size(), 1u);
    const auto& run = local.runs[0];
    EXPECT_EQ(run.instance, module);
    EXPECT_EQ(run.owner, nullptr);
    EXPECT_EQ(run.init, 0);
    EXPECT_EQ(run.procedure, &quarn_dlg::dlg_proc);
    ASSERT_EQ(local.allocations.size(), 1u);
    EXPECT_EQ(local.allocations[0].second, program_dialog().size() + 256);
    // The template handed over is the rewritten one: the double's message font.
    std::wstring face;
    for (size_t offset = 52; run.template_bytes[offset]; offset += 2)
      face += static_cast<wchar_t>(run.template_bytes[offset]);
    EXPECT_EQ(face, L"Tahoma");
    EXPECT_EQ(run.template_bytes[46], 8);

    EXPECT_EQ(local.texts[IDC_PAGE_TEXT], help_page());
    EXPECT_EQ(local.end_calls,
              (std::vector<std::pair<HWND, INT_PTR>>{{local.dialog_window, IDCANCEL}}));
    EXPECT_EQ(local.count("GlobalFree"), 1u);
    EXPECT_TRUE(local.live_blocks.empty());
    EXPECT_EQ(local.brushes.size(), 2u);
    EXPECT_EQ(local.deleted.size(), 2u);
    for (const auto& reference : local.references)
      EXPECT_EQ(reference.second, 0);
  }
}

TEST_F(info_dialog, a_dialog_that_cannot_open_still_ends_the_option_with_0) {
  fake.resource_module = module;
  fake.dialogs[IDD_INFO] = program_dialog();
  fake.fail("DialogBoxIndirectParamW");
  command_state state;
  state.mixer = mixer_with_map(true);
  EXPECT_EQ(process_argument(state, module, L"-i"), 0u);
  EXPECT_TRUE(state.done);
  EXPECT_EQ(fake.count("GlobalFree"), 1u);
  EXPECT_TRUE(fake.live_blocks.empty());
  EXPECT_EQ(quarn_dlg::current, nullptr);
}

TEST_F(info_dialog, without_a_template_no_dialog_is_run) {
  fake.resource_module = module; // but no dialog 102 in the double
  command_state state;
  state.mixer = mixer_with_map(true);
  EXPECT_EQ(process_argument(state, module, L"-i"), 0u);
  EXPECT_TRUE(state.done);
  EXPECT_EQ(fake.count("DialogBoxIndirectParamW"), 0u);
  EXPECT_EQ(fake.count("GlobalFree"), 0u);
  for (const auto& reference : fake.references)
    EXPECT_EQ(reference.second, 0);
}

// The 30 pt dialog as the double's window system holds it, centred on the screen as the dialog
// manager puts it: the dialog at 91,-86, its client area 3,26 inside, its controls by id.
struct placed_dialog {
  zolib::dlg::zo_fit_layout layout = layout_at(550, 598, 91, -86);
  std::map<int, const RECT*> controls = {{IDC_VERSION, &layout.version},
                                         {IDC_PAGE_LIST, &layout.list},
                                         {IDC_PAGE_TEXT, &layout.page},
                                         {IDOK, &layout.button}};

  explicit placed_dialog(fake_window_system& fake) {
    set_light_theme(fake, 1);
    fake.window_rects[fake.dialog_window] = layout.window;
    fake.client_origin = {layout.window.left + frame_side, layout.window.top + frame_top};
    uintptr_t n = 200;
    for (const auto& [id, rect] : controls) {
      const HWND control = fake_window_system::window_handle(n++);
      fake.dlg_items[id] = control;
      RECT on_screen = *rect;
      on_screen.left += fake.client_origin.x;
      on_screen.right += fake.client_origin.x;
      on_screen.top += fake.client_origin.y;
      on_screen.bottom += fake.client_origin.y;
      fake.window_rects[control] = on_screen;
    }
  }
};

void open_dialog(fake_window_system& fake) {
  std::unique_ptr<zolib::mxr::zo_mxr> mixer = mixer_with_map(true);
  builder_pages pages;
  quarn_dlg dialog(mixer, GetModuleHandleW(nullptr), pages);
  quarn_dlg::dlg_proc(fake.dialog_window, WM_INITDIALOG, 0, 0);
}

RECT client_on_screen(fake_window_system& fake) {
  const RECT& window = fake.window_rects[fake.dialog_window];
  return {window.left + frame_side, window.top + frame_top, window.right - frame_side,
          window.bottom - frame_bottom};
}

TEST(dialog_fit, a_dialog_taller_than_the_work_area_is_fitted_before_it_shows) {
  fake_window_system fake;
  const placed_dialog placed(fake);
  open_dialog(fake);
  EXPECT_TRUE(same_rect(fake.window_rects[fake.dialog_window], {91, 0, 1829, 1040}))
      << rect_text(fake.window_rects[fake.dialog_window]);
  EXPECT_TRUE(rect_within(fake.window_rects[fake.dialog_window], fake.work_area));
  for (const auto& entry : placed.controls) {
    SCOPED_TRACE(entry.first);
    const RECT& control = fake.window_rects[fake.dlg_items[entry.first]];
    EXPECT_TRUE(rect_within(control, client_on_screen(fake))) << rect_text(control);
  }
  // The monitor the dialog is on, or the nearest; MONITORINFO is 40 bytes.
  EXPECT_EQ(fake.monitor_calls,
            (std::vector<std::pair<HWND, DWORD>>{{fake.dialog_window, MONITOR_DEFAULTTONEAREST}}));
  EXPECT_EQ(fake.monitor_info_size_seen, 40u);
  // The list, the page, the button and the dialog move; the version line does not.
  std::vector<HWND> moved;
  for (const auto& call : fake.position_calls) {
    moved.push_back(call.window);
    EXPECT_EQ(call.insert_after, nullptr);
    EXPECT_EQ(call.flags & (SWP_NOZORDER | SWP_NOACTIVATE), UINT{SWP_NOZORDER | SWP_NOACTIVATE});
  }
  EXPECT_EQ(moved, (std::vector<HWND>{fake.dlg_items[IDC_PAGE_LIST], fake.dlg_items[IDC_PAGE_TEXT],
                                      fake.dlg_items[IDOK], fake.dialog_window}));
  // The button moved up with the bottom edge, 173 pixels, in a client area now at 94,26.
  EXPECT_EQ(fake.window_rects[fake.dlg_items[IDOK]].top, placed.layout.button.top - 173 + 26);
}

TEST(dialog_fit, a_dialog_that_fits_or_cannot_be_read_is_left_as_it_is) {
  for (const char* failing : {"GetDlgItem", "GetWindowRect", "ScreenToClient", "MonitorFromWindow",
                              "GetMonitorInfoW", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(failing ? failing : "a work area the dialog fits");
    fake_window_system fake;
    const placed_dialog placed(fake);
    if (failing)
      fake.fail(failing);
    else
      fake.work_area = {-1000, -1000, 3000, 3000};
    open_dialog(fake);
    EXPECT_EQ(fake.count(failing ? failing : "GetMonitorInfoW"), failing ? 1u : 1u);
    EXPECT_TRUE(fake.position_calls.empty());
    EXPECT_EQ(fake.count("SetWindowPos"), 0u);
  }
}

} // namespace
