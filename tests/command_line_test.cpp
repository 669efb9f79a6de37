// The command line as it was typed: quotes of the grammar stay, arguments quoted by the C
// runtime's rules come out as the runtime's own split gives them, the program's path follows
// Windows' rule.
#include "front/command_line.h"
#include "tests/e2e/command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::wstring> split(const wchar_t* line) {
  const command_line_arguments arguments(line);
  std::vector<std::wstring> texts;
  for (int i = 0; i < arguments.count(); ++i)
    texts.emplace_back(arguments.values()[i]);
  EXPECT_EQ(arguments.values()[arguments.count()], nullptr);
  return texts;
}

struct split_case {
  const char* name;
  const wchar_t* line;
  std::vector<std::wstring> arguments;
};

void PrintTo(const split_case& c, std::ostream* os) {
  *os << c.name;
}

class command_line_split : public ::testing::TestWithParam<split_case> {};

TEST_P(command_line_split, gives_the_arguments) {
  EXPECT_EQ(split(GetParam().line), GetParam().arguments);
}

const split_case split_cases[] = {
    // As cmd and shortcuts hand them over.
    {"quoted_device_name",
     L"quarn $\"Headphones (Lab)\" m25",
     {L"quarn", L"$\"Headphones (Lab)\"", L"m25"}},
    {"quoted_name_then_commands",
     L"quarn $\"USB Audio\"b-20m80-",
     {L"quarn", L"$\"USB Audio\"b-20m80-"}},
    {"quoted_control_name", L"quarn #\"Line\"=+10", {L"quarn", L"#\"Line\"=+10"}},
    {"quoted_session_name", L"quarn @\"Chat App\"=-", {L"quarn", L"@\"Chat App\"=-"}},
    {"unquoted_name", L"quarn $Headphones m25", {L"quarn", L"$Headphones", L"m25"}},
    {"quote_inside_a_name",
     L"quarn $Joe\"s Speakers\" m5",
     {L"quarn", L"$Joe\"s Speakers\"", L"m5"}},
    {"unclosed_quote_takes_the_rest",
     L"quarn $\"Living Room m25",
     {L"quarn", L"$\"Living Room m25"}},
    {"tab_separates_outside_quotes_and_stays_inside",
     L"quarn\t$\"A\tB\"\tm5",
     {L"quarn", L"$\"A\tB\"", L"m5"}},
    {"blanks_around_and_between", L"  quarn   m5 \t  -h  ", {L"", L"quarn", L"m5", L"-h"}},
    {"backslashes_before_no_quote_stay",
     L"quarn -r C:\\a\\\\b\\\\\\c",
     {L"quarn", L"-r", L"C:\\a\\\\b\\\\\\c"}},
    // As the C runtime's quoting writes them (PowerShell 7.3, Python, .NET's ArgumentList).
    {"runtime_quoted_name",
     L"quarn \"$\\\"Headphones (Lab)\\\"\" m27",
     {L"quarn", L"$\"Headphones (Lab)\"", L"m27"}},
    {"runtime_escaped_quotes_without_blanks",
     L"quarn $\\\"Headphones\\\" m5",
     {L"quarn", L"$\"Headphones\"", L"m5"}},
    {"quoted_path_with_a_blank",
     L"quarn -r \"C:\\My Profiles\\desk.json\"",
     {L"quarn", L"-r", L"C:\\My Profiles\\desk.json"}},
    {"two_backslashes_before_a_closing_quote",
     L"quarn \"C:\\My Profiles\\\\\" m5",
     {L"quarn", L"C:\\My Profiles\\", L"m5"}},
    {"three_backslashes_before_a_quote", L"quarn \"a\\\\\\\"b\" c", {L"quarn", L"a\\\"b", L"c"}},
    {"backslashes_before_no_quote_inside_quotes",
     L"quarn \"C:\\a\\\\b c\"",
     {L"quarn", L"C:\\a\\\\b c"}},
    {"empty_argument", L"quarn \"\" m5", {L"quarn", L"", L"m5"}},
    {"empty_argument_last", L"quarn m5 \"\"", {L"quarn", L"m5", L""}},
    {"pair_of_quotes_inside_quotes_is_one_quote",
     L"quarn \"a\"\"b c\" d",
     {L"quarn", L"a\"b c", L"d"}},
    {"runtime_unclosed_quote_takes_the_rest", L"quarn \"$Living m5", {L"quarn", L"$Living m5"}},
    {"runtime_quote_inside_an_argument", L"quarn \"a b\"c d", {L"quarn", L"a bc", L"d"}},
    // The program's path.
    {"empty_line", L"", {L""}},
    {"program_alone", L"quarn.exe", {L"quarn.exe"}},
    {"quoted_program_path",
     L"\"C:\\Program Files\\quarn\\quarn.exe\" m!",
     {L"C:\\Program Files\\quarn\\quarn.exe", L"m!"}},
    {"unquoted_program_path_ends_at_a_blank",
     L"C:\\Program Files\\quarn.exe m!",
     {L"C:\\Program", L"Files\\quarn.exe", L"m!"}},
    {"program_path_has_no_escapes",
     L"\"C:\\odd\\\"quarn.exe m!",
     {L"C:\\odd\\", L"quarn.exe", L"m!"}},
    {"argument_right_after_a_quoted_program_path", L"\"quarn.exe\"m50", {L"quarn.exe", L"m50"}},
    {"unclosed_program_path_quote", L"\"C:\\quarn m5", {L"C:\\quarn m5"}},
    {"unquoted_program_path_keeps_its_quote", L"C:\\a\"b c\" m5", {L"C:\\a\"b", L"c\" m5"}},
};

INSTANTIATE_TEST_SUITE_P(, command_line_split, ::testing::ValuesIn(split_cases),
                         [](const ::testing::TestParamInfo<split_case>& info) {
                           return std::string(info.param.name);
                         });

TEST(command_line_split_whole, a_null_line_is_an_empty_one) {
  EXPECT_EQ(split(nullptr), std::vector<std::wstring>{L""});
}

// Beyond the longest command line a process can have, the text is read up to that length:
// an argument that crosses it is cut there, and what follows is not read.
TEST(command_line_split_whole, a_line_beyond_the_longest_is_read_up_to_it) {
  const std::wstring line = L"quarn " + std::wstring(32767 - 6 - 3, L'a') + L" m50 m60";
  EXPECT_EQ(split(line.c_str()),
            (std::vector<std::wstring>{L"quarn", std::wstring(32767 - 9, L'a'), L"m5"}));
}

// Whatever a program hands over through the C runtime's quoting comes back as it was, beside
// arguments that need no quotes.
TEST(command_line_split_whole, arguments_quoted_by_the_runtime_come_back_whole) {
  std::mt19937 random(31);
  const wchar_t alphabet[] = {L'a', L' ', L'\t', L'"', L'\\', L'$', L'#', L'=', L'\u00fc'};
  std::uniform_int_distribution<size_t> pick(0, sizeof alphabet / sizeof alphabet[0] - 1);
  std::uniform_int_distribution<int> length(0, 8);
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::wstring> arguments;
    for (int n = length(random) % 4; n >= 0; --n) {
      std::wstring argument;
      for (int i = length(random); i > 0; --i)
        argument += alphabet[pick(random)];
      arguments.push_back(argument);
    }
    const std::wstring line = build_command_line(L"C:\\Program Files\\quarn\\quarn.exe", arguments);
    std::vector<std::wstring> expected = {L"C:\\Program Files\\quarn\\quarn.exe"};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    ASSERT_EQ(split(line.c_str()), expected) << "line: " << testing::PrintToString(line);
  }
}

} // namespace
