#include "front/command_state.h"
#include "front/console.h"
#include "front/option_table.h"
#include "resources/resource_ids.h"
#include "support/recording_mixer.h"
#include "support/golden.h"
#include "support/run_captured.h"
#include "support/test_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr WORD english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
constexpr WORD japanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);

// The text of one string-table entry in one language, read from the block that holds it; a
// missing entry reads as "" and found is cleared.
std::wstring table_string(UINT id, WORD language, bool* found = nullptr) {
  if (found)
    *found = false;
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC block = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language);
  if (!block)
    return L"";
  const WORD* entry = static_cast<const WORD*>(LockResource(LoadResource(module, block)));
  for (UINT index = 0; index < id % 16; ++index)
    entry += 1 + *entry;
  if (*entry == 0)
    return L"";
  if (found)
    *found = true;
  return std::wstring(reinterpret_cast<const wchar_t*>(entry + 1), *entry);
}

TEST(string_table, single_line_texts_have_no_line_end) {
  struct entry {
    UINT id;
    const wchar_t* english_text;
    const wchar_t* japanese_text;
  } const entries[] = {
      {IDS_HELP, L"Help", L"\u30d8\u30eb\u30d7"},
      {IDS_DEVICE_INFO, L"Device Info.", L"\u30c7\u30d0\u30a4\u30b9\u60c5\u5831"},
      {IDS_DEVICE_MAP, L"Device Map", L"\u30c7\u30d0\u30a4\u30b9\u30de\u30c3\u30d7"},
      {IDS_PARAM_ERROR, L"parameter error.", L"\u30d1\u30e9\u30e1\u30fc\u30bf\u30a8\u30e9\u30fc"},
      {IDS_CONTROL_FAILED, L"Device control failed.",
       L"\u30c7\u30d0\u30a4\u30b9\u306e\u5236\u5fa1\u306b\u5931\u6557\u3057\u307e\u3057\u305f"},
      {IDS_OUTPUT_FAILED, L"Output failed.",
       L"\u51fa\u529b\u306b\u5931\u6557\u3057\u307e\u3057\u305f"},
      {IDS_SESSIONS, L"Sessions", L"\u30bb\u30c3\u30b7\u30e7\u30f3"},
  };
  for (const entry& e : entries) {
    EXPECT_EQ(table_string(e.id, english), e.english_text) << e.id;
    EXPECT_EQ(table_string(e.id, japanese), e.japanese_text) << e.id;
  }
  bool found = true;
  table_string(40003, english, &found);
  EXPECT_FALSE(found);
  table_string(40003, japanese, &found);
  EXPECT_FALSE(found);
}

// The texts of the help page, each with its count of lines in English and in Japanese (whose
// option list starts with an empty line and names -v and -i).
struct help_piece {
  UINT id;
  size_t english_lines;
  size_t japanese_lines;
};
constexpr help_piece help_pieces[] = {
    {IDS_USAGE, 15, 15},     {IDS_OPTIONS, 3, 6},          {IDS_HELP_CONTROL_NAME, 1, 1},
    {IDS_HELP_REPORT, 2, 2}, {IDS_HELP_SESSIONS, 2, 2},    {IDS_HELP_DEFAULT, 1, 1},
    {IDS_HELP_WATCH, 1, 1},  {IDS_HELP_RESTORE, 1, 1},     {IDS_HELP_OWN_DEVICE, 1, 1},
    {IDS_HELP_KEEP, 1, 1},   {IDS_HELP_NEXT_DEVICE, 1, 1}, {IDS_HELP_FOCUS, 1, 1},
    {IDS_HELP_EVENTS, 1, 1}, {IDS_HELP_HOLD, 1, 1},
};

// The help texts in the order the page shows them: the usage, the original option list, then
// the help lines of the option table.
std::vector<UINT> help_order() {
  std::vector<UINT> ids = {IDS_USAGE, IDS_OPTIONS};
  for (const option_row& row : option_table) {
    if (row.help_id)
      ids.push_back(row.help_id);
  }
  return ids;
}

// The next n lines of text from at on, each with its CR LF; at moves past them.
std::wstring take_lines(const std::wstring& text, size_t& at, size_t n) {
  const size_t start = at;
  for (; n > 0 && at < text.size(); --n) {
    const size_t end = text.find(L"\r\n", at);
    at = end == std::wstring::npos ? text.size() : end + 2;
  }
  return text.substr(start, at - start);
}

// A text as the string table writes it: each percent sign as "%%".
std::wstring in_table_form(const std::wstring& text) {
  std::wstring table;
  for (wchar_t unit : text)
    table += unit == L'%' ? std::wstring(L"%%") : std::wstring(1, unit);
  return table;
}

TEST(string_table, the_help_texts_are_the_golden_help_page_piece_by_piece) {
  struct language_case {
    WORD language;
    const char* golden;
    bool english;
  } const languages[] = {{english, "help_en.txt", true}, {japanese, "help_ja.txt", false}};
  for (const language_case& l : languages) {
    SCOPED_TRACE(l.golden);
    const std::wstring page = from_utf8(golden_file(l.golden));
    ASSERT_FALSE(page.empty());
    const std::vector<UINT> order = help_order();
    // No help text left out of the page, none without its count here.
    ASSERT_EQ(order.size(), std::size(help_pieces));
    size_t at = 0;
    for (const UINT id : order) {
      const help_piece* piece = std::find_if(std::begin(help_pieces), std::end(help_pieces),
                                             [id](const help_piece& p) { return p.id == id; });
      ASSERT_NE(piece, std::end(help_pieces)) << id << " has no count of lines here";
      const std::wstring lines =
          take_lines(page, at, l.english ? piece->english_lines : piece->japanese_lines);
      EXPECT_EQ(table_string(id, l.language), in_table_form(lines)) << id;
    }
    EXPECT_EQ(at, page.size()) << "the page goes on after the last help text";
  }
}

TEST(string_table, the_default_line_in_both_languages) {
  EXPECT_EQ(table_string(IDS_DEFAULT_LINE, english), L"Default: %s\r\n");
  EXPECT_EQ(table_string(IDS_DEFAULT_LINE, japanese),
            L"\u65e2\u5b9a\u306e\u30c7\u30d0\u30a4\u30b9: %s\r\n");
}

TEST(string_table, the_own_device_line_and_its_default_marker_in_both_languages) {
  EXPECT_EQ(table_string(IDS_OWN_DEVICE_LINE, english), L"Default for %s: %s\r\n");
  EXPECT_EQ(table_string(IDS_OWN_DEVICE_DEFAULT, english), L"(system default)");
  EXPECT_EQ(table_string(IDS_OWN_DEVICE_LINE, japanese),
            L"%s \u306e\u65e2\u5b9a\u306e\u30c7\u30d0\u30a4\u30b9: %s\r\n");
  EXPECT_EQ(table_string(IDS_OWN_DEVICE_DEFAULT, japanese),
            L"(\u30b7\u30b9\u30c6\u30e0\u306e\u65e2\u5b9a)");
}

struct entry_run {
  uint32_t result = 0;
  std::string output;
  std::vector<std::string> calls;
  bool done = false;
};

// With output_fails, standard output fails every write and output holds standard error.
entry_run run_entry(std::vector<const wchar_t*> arguments, bool has_device = true,
                    bool output_fails = false) {
  command_state state;
  state.code_page = CP_UTF8;
  recording_mixer* mixer = new recording_mixer;
  mixer->config.has_device = has_device;
  state.mixer.reset(mixer);
  std::unique_ptr<failing_stdout> failing(output_fails ? new failing_stdout : nullptr);
  entry_run run;
  run.output =
      run_captured(state, std::move(arguments), &run.result, output_fails ? stderr : stdout);
  failing.reset();
  run.calls = mixer->log;
  run.done = state.done;
  return run;
}

TEST(entry, no_arguments_and_the_help_option_print_the_golden_help_page) {
  const std::string golden = golden_file("help_en.txt");
  ASSERT_FALSE(golden.empty());
  for (const std::vector<const wchar_t*>& arguments :
       {std::vector<const wchar_t*>{}, {L"-h"}, {L"-Help", L"m50"}}) {
    const entry_run run = run_entry(arguments);
    EXPECT_EQ(run.result, 0u);
    EXPECT_TRUE(run.done);
    EXPECT_EQ(run.output, golden);
    EXPECT_TRUE(run.calls.empty());
  }
}

TEST(entry, failures_print_their_message_without_a_line_end_and_stop) {
  const entry_run bad = run_entry({L"x", L"m50"});
  EXPECT_EQ(bad.result, 40005u);
  EXPECT_EQ(bad.output, "Device: Speakers\r\nparameter error.");
  EXPECT_EQ(bad.calls.size(), 2u);

  const entry_run no_device = run_entry({L"$NoSuchDevice m50"}, false);
  EXPECT_EQ(no_device.result, 40006u);
  EXPECT_EQ(no_device.output, "Device control failed.");

  const entry_run option = run_entry({L"-q"});
  EXPECT_EQ(option.result, 40005u);
  EXPECT_EQ(option.output, "parameter error.");
  EXPECT_FALSE(option.done);

  for (const wchar_t* rejected : {L"-", L"-x"}) {
    const entry_run run = run_entry({rejected});
    EXPECT_EQ(run.result, 40005u) << rejected;
    EXPECT_EQ(run.output, "parameter error.") << rejected;
  }
}

TEST(entry, a_failed_standard_output_stops_the_run_with_its_message_on_standard_error) {
  struct failing_case {
    std::vector<const wchar_t*> arguments;
    const char* calls; // the run stops at the first line it cannot write
  } const cases[] = {
      {{L"-h"}, ""},
      {{}, ""},
      {{L"-v"}, ""},
      {{L"m50", L"m20"}, "get_device_by_name(null) device.get_name"},
      {{L"x"}, "get_device_by_name(null) device.get_name"},
      // The message of another failure cannot be written either.
      {{L"-q"}, ""},
  };
  for (const failing_case& c : cases) {
    const entry_run run = run_entry(c.arguments, true, true);
    const std::string first = c.arguments.empty() ? "" : utf8(c.arguments[0]);
    EXPECT_EQ(run.result, 40008u) << first;
    EXPECT_EQ(run.output, "Output failed.") << first;
    std::string calls;
    for (const std::string& call : run.calls)
      calls += (calls.empty() ? "" : " ") + call;
    EXPECT_EQ(calls, c.calls) << first;
    EXPECT_FALSE(run.done) << first;
  }
}

TEST(entry, an_option_ends_the_run_and_what_came_before_stays) {
  const entry_run help_first = run_entry({L"-help", L"m50"});
  EXPECT_EQ(help_first.result, 0u);
  EXPECT_TRUE(help_first.done);
  EXPECT_TRUE(help_first.calls.empty());

  const entry_run help_last = run_entry({L"m50", L"-H"});
  EXPECT_EQ(help_last.result, 0u);
  EXPECT_EQ(help_last.output.rfind(
                "Device: Speakers\r\nControl: Master : Volume =  50\r\nUsage :\r\n", 0),
            0u);
}

} // namespace
