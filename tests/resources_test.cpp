#include "front/command_state.h"
#include "front/console.h"
#include "resources/resource_ids.h"
#include "support/recording_mixer.h"
#include "support/run_captured.h"
#include "support/test_text.h"

#include <gtest/gtest.h>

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

struct line {
  int indent;
  const wchar_t* text;
};

std::wstring lines_of(std::initializer_list<line> lines) {
  std::wstring text;
  for (const line& l : lines)
    text += std::wstring(l.indent, L' ') + l.text + L"\r\n";
  return text;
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

TEST(string_table, usage_texts_end_every_line_in_cr_lf) {
  EXPECT_EQ(table_string(IDS_USAGE, english),
            lines_of({{0, L"Usage :"},
                      {4, L"quarn [$\"NNNN\"] [ [dN] [bNNN]"},
                      {8, L"[m|#NN=][[+|-]vol][+|-] ]..."},
                      {0, L""},
                      {0, L"$\"NNNN\" : Device Name[Omitted = Default Device]"},
                      {0, L"dN : Specify input/output Device ID(0-9) [Omitted=0]"},
                      {0, L"bNNN : Balance(-100..100)%% [Omitted=0]"},
                      {8, L"\u203b"
                          L"Only valid for device ch=2"},
                      {0, L""},
                      {0, L"m : Master Control Volume"},
                      {0, L"#NN= : Specify by Control(ID)(0-99)"},
                      {0, L""},
                      {0, L"[+|-]vol : Volume(0-100)%%"},
                      {8, L"Add [+,-] to specify relative value"},
                      {0, L"+|-|! : Mute OFF,ON,Toggle"}}));
  EXPECT_EQ(table_string(IDS_USAGE, japanese),
            lines_of({{0, L"\u4f7f\u3044\u65b9 :"},
                      {4, L"quarn [$\"NNNN\"] [ [dN] [bNNN]"},
                      {8, L"[m|#NN=][[+|-]vol][+|-] ]..."},
                      {0, L""},
                      {0, L"$\"NNNN\" : \u30c7\u30d0\u30a4\u30b9\u540d[\u7701\u7565\u6642=\u65e2"
                          L"\u5b9a\u306e\u30c7\u30d0\u30a4\u30b9]"},
                      {0, L"dN : \u5165\u51fa\u529bID\u3092\u6307\u5b9a\u3059\u308b(0-9) [\u7701"
                          L"\u7565\u6642=0]"},
                      {0, L"bNNN : \u30d0\u30e9\u30f3\u30b9(-100..100)%% [\u7701\u7565\u6642=0]"},
                      {8, L"\u203b"
                          L"ch=2 \u306e\u30c7\u30d0\u30a4\u30b9\u306e\u307f\u6709\u52b9"},
                      {0, L""},
                      {0, L"m : \u30de\u30b9\u30bf\u97f3\u91cf"},
                      {0, L"#NN= : \u30b3\u30f3\u30c8\u30ed\u30fc\u30eb(ID)\u6307\u5b9a(0-99)"},
                      {0, L""},
                      {0, L"[+|-]vol : \u97f3\u91cf(0-100)%%"},
                      {8, L"[+|-]\u3092\u4ed8\u52a0\u3059\u308b\u3068\u76f8\u5bfe\u6307\u5b9a"},
                      {0, L"+|-|! : \u30df\u30e5\u30fc\u30c8 OFF/ON/\u30c8\u30b0\u30eb"}}));
}

TEST(string_table, the_watch_help_line_follows_the_option_list_style) {
  EXPECT_EQ(table_string(IDS_HELP_WATCH, english),
            lines_of({{8, L"-w : watch: a status line for every change"}}));
  EXPECT_EQ(table_string(IDS_HELP_WATCH, japanese),
            lines_of({{0, L"-w : \u5909\u66f4\u3092\u76e3\u8996(\u5909\u66f4\u3054\u3068\u306b"
                          L"\u72b6\u614b\u3092\u8868\u793a)"}}));
}

TEST(string_table, option_lists_differ_in_their_first_line) {
  EXPECT_EQ(table_string(IDS_OPTIONS, english), lines_of({{8, L"-h : show help"},
                                                          {8, L"-d : show Device Info."},
                                                          {8, L"-m : show Device Map"}}));
  EXPECT_EQ(table_string(IDS_OPTIONS, japanese),
            lines_of({{0, L""},
                      {0, L"-h : \u30d8\u30eb\u30d7\u8868\u793a"},
                      {0, L"-d : \u30c7\u30d0\u30a4\u30b9\u60c5\u5831\u8868\u793a"},
                      {0, L"-m : \u30c7\u30d0\u30a4\u30b9\u30de\u30c3\u30d7\u8868\u793a"},
                      {0, L"-v : \u30d0\u30fc\u30b8\u30e7\u30f3\u8868\u793a"},
                      {0, L"-i : \u30c0\u30a4\u30a2\u30ed\u30b0\u3092\u8868\u793a"}}));
}

TEST(string_table, further_help_lines_follow_the_option_lists_style) {
  EXPECT_EQ(table_string(IDS_HELP_CONTROL_NAME, english),
            lines_of({{8, L"#\"NAME\"= : Specify by Control Name(beginning, any case)"}}));
  EXPECT_EQ(table_string(IDS_HELP_CONTROL_NAME, japanese),
            lines_of({{0, L"#\"NAME\"= : \u30b3\u30f3\u30c8\u30ed\u30fc\u30eb\u540d\u3067\u6307"
                          L"\u5b9a(\u524d\u65b9\u4e00\u81f4\u30fb\u5927\u6587\u5b57\u5c0f"
                          L"\u6587\u5b57\u3092\u533a\u5225\u3057\u306a\u3044)"}}));
}

TEST(string_table, session_help_lines_follow_each_option_list_s_style) {
  EXPECT_EQ(table_string(IDS_HELP_SESSIONS, english),
            lines_of({{8, L"@NAME= : Volume of the program NAME (audio sessions)"},
                      {8, L"-a : show Sessions"}}));
  EXPECT_EQ(table_string(IDS_HELP_SESSIONS, japanese),
            lines_of({{0, L"@NAME= : \u30d7\u30ed\u30b0\u30e9\u30e0 NAME \u306e\u97f3\u91cf("
                          L"\u30aa\u30fc\u30c7\u30a3\u30aa\u30bb\u30c3\u30b7\u30e7\u30f3)"},
                      {0, L"-a : \u30bb\u30c3\u30b7\u30e7\u30f3\u8868\u793a"}}));
}

TEST(string_table, default_line_and_help_line_in_both_languages) {
  EXPECT_EQ(table_string(IDS_DEFAULT_LINE, english), L"Default: %s\r\n");
  EXPECT_EQ(table_string(IDS_DEFAULT_LINE, japanese),
            L"\u65e2\u5b9a\u306e\u30c7\u30d0\u30a4\u30b9: %s\r\n");
  EXPECT_EQ(table_string(IDS_HELP_DEFAULT, english),
            lines_of({{8, L"*[N] : set as Default Device (N=0 console, 1 multimedia, 2 "
                          L"communications) [Omitted=all]"}}));
  EXPECT_EQ(table_string(IDS_HELP_DEFAULT, japanese),
            lines_of({{0, L"*[N] : \u65e2\u5b9a\u306e\u30c7\u30d0\u30a4\u30b9\u306b\u8a2d\u5b9a "
                          L"(N=0 \u30b3\u30f3\u30bd\u30fc\u30eb, 1 \u30de\u30eb\u30c1\u30e1"
                          L"\u30c7\u30a3\u30a2, 2 \u901a\u4fe1) [\u7701\u7565\u6642=\u3059\u3079"
                          L"\u3066]"}}));
}

TEST(string_table, the_report_lines_follow_the_option_lists_style) {
  EXPECT_EQ(table_string(IDS_HELP_REPORT, english),
            lines_of({{8, L"-j : show Device Report (JSON, UTF-8)"},
                      {8, L"$\"ID\" : select Device by the id that -j shows"}}));
  EXPECT_EQ(table_string(IDS_HELP_REPORT, japanese),
            lines_of({{0, L"-j : \u30c7\u30d0\u30a4\u30b9\u30ec\u30dd\u30fc\u30c8\u8868\u793a "
                          L"(JSON, UTF-8)"},
                      {0, L"$\"ID\" : -j \u304c\u793a\u3059ID\u3067\u30c7\u30d0\u30a4\u30b9"
                          L"\u3092\u6307\u5b9a"}}));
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

std::string shown_on_console(std::wstring page) {
  for (size_t at = page.find(L"%%"); at != std::wstring::npos; at = page.find(L"%%", at + 1))
    page.erase(at, 1);
  return utf8(page);
}

TEST(entry, no_arguments_print_the_help_page) {
  // The usage text and the option list, then the further help lines in their order.
  std::wstring page;
  for (const UINT id : {IDS_USAGE, IDS_OPTIONS, IDS_HELP_CONTROL_NAME, IDS_HELP_REPORT,
                        IDS_HELP_SESSIONS, IDS_HELP_DEFAULT, IDS_HELP_WATCH}) {
    wchar_t text[1024] = {};
    LoadStringW(GetModuleHandleW(nullptr), id, text, 1024);
    page += text;
  }
  const entry_run run = run_entry({});
  EXPECT_EQ(run.result, 0u);
  EXPECT_TRUE(run.done);
  EXPECT_EQ(run.output, shown_on_console(page));
  EXPECT_NE(run.output.find("+|-|! : Mute OFF,ON,Toggle\r\n        -h : show help\r\n        -d : "
                            "show Device Info.\r\n        -m : show Device Map\r\n        "
                            "#\"NAME\"= : "),
            std::string::npos);
  EXPECT_NE(run.output.find("        *[N] : set as Default Device"), std::string::npos);
  EXPECT_NE(run.output.find("        -w : watch: a status line for every change\r\n"),
            std::string::npos);
  EXPECT_NE(run.output.find("Volume(0-100)%\r\n"), std::string::npos);
  EXPECT_TRUE(run.calls.empty());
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
