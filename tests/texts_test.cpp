#include "front/console.h"
#include "front/texts.h"
#include "resources/resource_ids.h"
#include "support/stdout_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

TEST(wide_text, grows_to_the_next_multiple_of_eight_above_the_need) {
  EXPECT_EQ(grown_capacity(5), 8u);
  EXPECT_EQ(grown_capacity(8), 16u);
  EXPECT_EQ(grown_capacity(43), 48u);

  wide_text text;
  text.assign(L"abcdef");
  EXPECT_EQ(text.capacity(), 8u);
  const wchar_t* storage = text.text();
  text.append(L"g");
  EXPECT_EQ(text.capacity(), 8u);
  EXPECT_EQ(text.text(), storage);
  text.append(L"h");
  EXPECT_EQ(text.capacity(), 16u);
  EXPECT_STREQ(text.text(), L"abcdefgh");
  EXPECT_EQ(text.length(), 8u);

  wide_text seven;
  seven.assign(L"abcdefg");
  EXPECT_EQ(seven.capacity(), 16u);
}

TEST(wide_text, a_page_built_piece_by_piece_moves_a_bounded_number_of_times) {
  wide_text page;
  int moves = 0;
  const wchar_t* storage = nullptr;
  for (int i = 0; i < 20000; ++i) {
    page.append(L"ab");
    if (page.text() != storage) {
      storage = page.text();
      ++moves;
    }
  }
  EXPECT_EQ(page.length(), 40000u);
  EXPECT_LE(moves, 14) << "the storage must grow geometrically, not 8 units at a time";
  EXPECT_EQ(page.capacity() % 8, 0u);
}

TEST(wide_text, empty_texts_have_no_storage_and_read_as_empty) {
  wide_text text;
  EXPECT_STREQ(text.text(), L"");
  text.assign(L"name");
  text.assign(L"");
  EXPECT_FALSE(text.has_storage());
  EXPECT_STREQ(text.text(), L"");

  text.assign(L"name");
  text.load_string(GetModuleHandleW(nullptr), 40003);
  EXPECT_FALSE(text.has_storage());
  EXPECT_EQ(text.length(), 0u);
  EXPECT_STREQ(text.text(), L"");

  wide_text appended;
  appended.append(L"");
  EXPECT_FALSE(appended.has_storage());
  appended.append(L"ab");
  appended.append(L"");
  EXPECT_STREQ(appended.text(), L"ab");
}

TEST(wide_text, assign_reuses_storage_only_while_it_holds_the_terminator) {
  wide_text text;
  text.assign(L"abcdefghijkl");
  ASSERT_EQ(text.capacity(), 16u);
  const wchar_t* storage = text.text();
  text.assign(L"xyz");
  EXPECT_EQ(text.text(), storage);
  EXPECT_STREQ(text.text(), L"xyz");
  EXPECT_EQ(text.length(), 3u);
  text.assign(L"0123456789abcdef");
  EXPECT_EQ(text.capacity(), 24u);
  EXPECT_STREQ(text.text(), L"0123456789abcdef");
}

TEST(wide_text, copies_are_independent) {
  wide_text original;
  original.assign(L"Speakers");
  wide_text copy(original);
  EXPECT_STREQ(copy.text(), L"Speakers");
  EXPECT_NE(copy.text(), original.text());
  EXPECT_EQ(copy.length(), original.length());
  original.assign(L"Other");
  EXPECT_STREQ(copy.text(), L"Speakers");

  wide_text empty;
  copy = empty;
  EXPECT_FALSE(copy.has_storage());
  EXPECT_STREQ(copy.text(), L"");
}

TEST(wide_text, reserve_keeps_the_text) {
  wide_text text;
  text.assign(L"abc");
  text.reserve(100);
  EXPECT_EQ(text.capacity(), 104u);
  EXPECT_STREQ(text.text(), L"abc");
  text.reserve(0);
  EXPECT_FALSE(text.has_storage());
}

TEST(narrow_text, reserve_keeps_the_bytes) {
  narrow_text text;
  text.reserve(3);
  EXPECT_EQ(text.capacity(), 8u);
  memcpy(text.data(), "ab", 3);
  text.reserve(20);
  EXPECT_EQ(text.capacity(), 24u);
  EXPECT_STREQ(text.text(), "ab");
  text.reserve(0);
  EXPECT_STREQ(text.text(), "");
}

TEST(console, converts_to_the_state_code_page_and_reuses_one_buffer) {
  command_state state;
  state.code_page = 1252;
  EXPECT_STREQ(to_console_text(state, L"K\u00fcche"), "K\xfc"
                                                      "che");
  state.code_page = 932;
  EXPECT_STREQ(to_console_text(state, L"\u30c6"), "\x83\x65");
  state.code_page = CP_UTF8;
  const char* first = to_console_text(state, L"abcdefghijklmnop");
  const char* second = to_console_text(state, L"xy");
  EXPECT_EQ(first, second);
  EXPECT_STREQ(second, "xy");
  // A code page the system does not have converts nothing.
  state.code_page = 12345;
  EXPECT_STREQ(to_console_text(state, L"abc"), "");
  EXPECT_EQ(state.console_text.capacity(), 0u);
}

// Whether the unit right after a block lies in an inaccessible page.
bool faults_past(const void* end) {
  MEMORY_BASIC_INFORMATION info = {};
  return VirtualQuery(end, &info, sizeof info) == sizeof info && info.State == MEM_COMMIT &&
         info.Protect == PAGE_NOACCESS;
}

TEST(text_storage, every_block_ends_at_an_inaccessible_page) {
  wide_text wide;
  narrow_text narrow;
  for (const uint64_t n : {1u, 7u, 8u, 9u, 100u, 5000u}) {
    wide.reserve(n);
    EXPECT_TRUE(faults_past(wide.text() + wide.capacity())) << n;
    EXPECT_FALSE(faults_past(wide.text() + wide.capacity() - 1)) << n;
    narrow.reserve(n);
    EXPECT_TRUE(faults_past(narrow.text() + narrow.capacity())) << n;
    EXPECT_FALSE(faults_past(narrow.text() + narrow.capacity() - 1)) << n;
  }
  const wide_text copy(wide);
  EXPECT_TRUE(faults_past(copy.text() + copy.capacity()));
}

TEST(console, a_conversion_that_fills_the_capacity_exactly_keeps_its_terminator_inside) {
  command_state state;
  state.code_page = 1252;
  // 15 units and the terminator need 16 bytes and one more: storage for 24.
  to_console_text(state, std::wstring(15, L'a').c_str());
  ASSERT_EQ(state.console_text.capacity(), 24u);
  // 23 units and the terminator need 24 bytes, and the extra terminator one more.
  const std::wstring longer(23, L'b');
  EXPECT_EQ(std::string(to_console_text(state, longer.c_str())), std::string(23, 'b'));
  EXPECT_GE(state.console_text.capacity(), 25u);
  // A long name, then the Japanese help page in a single-byte code page: each unit one byte.
  for (size_t units = 380; units < 400; ++units) {
    to_console_text(state, std::wstring(units, L'n').c_str());
    const std::wstring page(units + 6, L'\u30d8');
    EXPECT_EQ(std::string(to_console_text(state, page.c_str())), std::string(units + 6, '?'));
  }
}

TEST(console, pages_are_written_as_they_are_and_never_as_formats) {
  for (const char* page : {"100%%", "%%%", "%s %n %d", "a%", "", "Rate 50%% Max\r\n"}) {
    std::string written;
    {
      stdout_capture capture;
      write_page(page);
      written = capture.text();
    }
    EXPECT_EQ(written, page);
  }
}

TEST(wide_text, string_table_texts_load_with_each_double_percent_as_one) {
  const HINSTANCE module = GetModuleHandleW(nullptr);
  wchar_t raw[1024] = {};
  ASSERT_GT(LoadStringW(module, IDS_USAGE, raw, 1024), 0);
  std::wstring expected(raw);
  for (size_t at = expected.find(L"%%"); at != std::wstring::npos; at = expected.find(L"%%", at))
    expected.erase(at++, 1);
  ASSERT_NE(expected, raw) << "the usage text holds \"%%\"";
  wide_text usage;
  usage.load_string(module, IDS_USAGE);
  EXPECT_EQ(std::wstring(usage.text()), expected);
  EXPECT_EQ(usage.length(), expected.size());
  EXPECT_NE(expected.find(L"Volume(0-100)%\r\n"), std::wstring::npos);
}

TEST(console, status_lines_end_in_one_cr_lf) {
  command_state state;
  state.code_page = CP_UTF8;
  stdout_capture capture;
  write_device_line(state, L"Speakers %s%n");
  write_status_line(state, L"Master", 0, false);
  write_status_line(state, L"Master", 100, true);
  EXPECT_EQ(capture.text(), "Device: Speakers %s%n\r\n"
                            "Control: Master : Volume =   0\r\n"
                            "Control: Master : Volume =  100 [Mute]\r\n");
}

TEST(console, writers_tell_when_standard_output_fails) {
  command_state state;
  state.code_page = CP_UTF8;
  // Bigger than the CRT's buffer, so that the page fails in fwrite, not only at the flush.
  const std::string page(10000, 'x');
  for (const bool fails : {false, true}) {
    std::vector<bool> written;
    std::string output;
    {
      stdout_capture capture;
      std::unique_ptr<failing_stdout> failing(fails ? new failing_stdout : nullptr);
      written.push_back(write_page(page.c_str()));
      written.push_back(write_page("short"));
      written.push_back(write_device_line(state, L"Speakers"));
      written.push_back(write_status_line(state, L"Master", 50, true));
      failing.reset();
      output = capture.text();
    }
    EXPECT_EQ(written, std::vector<bool>(4, !fails)) << fails;
    EXPECT_EQ(output.size(), fails ? 0u : 10000u + 5 + 18 + 39) << fails;
  }
}

TEST(console, names_cannot_forge_lines) {
  command_state state;
  state.code_page = CP_UTF8;
  std::string output;
  {
    stdout_capture capture;
    write_device_line(state, L"Line\nControl: forged : Volume =  0\r");
    write_status_line(state, L"Tab\there\x7f\x1b 50%%", 5, false);
    output = capture.text();
  }
  EXPECT_EQ(output, "Device: Line?Control: forged : Volume =  0?\r\n"
                    "Control: Tab?here?? 50%% : Volume =   5\r\n");
  wide_text page;
  page.append(L"a\r\n");
  page.append_name(L"b\r\nc");
  EXPECT_STREQ(page.text(), L"a\r\nb??c");
  EXPECT_EQ(page.length(), 7u);
}

TEST(console, volumes_print_as_a_blank_signed_three_column_number) {
  struct volume_case {
    int32_t volume;
    const char* shown;
  } const cases[] = {
      {0, "  0"},
      {5, "  5"},
      {50, " 50"},
      {100, " 100"},
      {-5, " -5"},
      {-100, "-100"},
      {1234, " 1234"},
      {INT32_MIN, "-2147483648"},
      {INT32_MAX, " 2147483647"},
  };
  for (const volume_case& c : cases) {
    char out[16];
    format_volume(c.volume, out);
    EXPECT_STREQ(out, c.shown) << c.volume;
  }
}

} // namespace
