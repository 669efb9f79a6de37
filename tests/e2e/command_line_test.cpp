#include "tests/e2e/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct quoting_case {
  const char* name;
  std::wstring argument;
  std::wstring quoted;
};

void PrintTo(const quoting_case& c, std::ostream* os) {
  *os << c.name;
}

class command_line_quoting : public ::testing::TestWithParam<quoting_case> {};

// The arguments CommandLineToArgvW finds in line, program first.
std::vector<std::wstring> split_command_line(const std::wstring& line) {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> split;
  if (!argv)
    return split;
  for (int i = 0; i < count; ++i)
    split.emplace_back(argv[i]);
  LocalFree(argv);
  return split;
}

TEST_P(command_line_quoting, quotes_the_argument) {
  EXPECT_EQ(quote_argument(GetParam().argument), GetParam().quoted);
}

TEST_P(command_line_quoting, command_line_to_argv_gives_the_argument_back) {
  const std::wstring program = L"C:\\Program Files\\quarn\\quarn.exe";
  // The argument between two others shows that it neither swallows nor leaks into them.
  const std::vector<std::wstring> arguments = {L"before", GetParam().argument, L"after"};
  std::vector<std::wstring> expected = {program};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(split_command_line(build_command_line(program, arguments)), expected);
}

const quoting_case quoting_cases[] = {
    {"plain", L"m50-", L"m50-"},
    {"empty", L"", L"\"\""},
    {"blank", L"$Living Room", L"\"$Living Room\""},
    {"tab", L"a\tb", L"\"a\tb\""},
    {"line_feed", L"a\nb", L"\"a\nb\""},
    {"vertical_tab", L"a\vb", L"\"a\vb\""},
    {"leading_quote_without_closing_quote", L"$\"Living Room", L"\"$\\\"Living Room\""},
    {"lone_quote", L"\"", L"\"\\\"\""},
    {"two_quotes", L"\"\"", L"\"\\\"\\\"\""},
    {"backslash_inside_stays", L"a\\b", L"a\\b"},
    {"trailing_backslash_without_blank_stays", L"a\\", L"a\\"},
    {"trailing_backslash_before_closing_quote", L"a b\\", L"\"a b\\\\\""},
    {"two_trailing_backslashes", L"a b\\\\", L"\"a b\\\\\\\\\""},
    {"backslash_before_quote", L"a\\\"b", L"\"a\\\\\\\"b\""},
    {"two_backslashes_before_quote", L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
    {"backslashes_apart_from_quote", L"\\\\a \"b", L"\"\\\\a \\\"b\""},
    {"non_ascii", L"$K\u00fcche", L"$K\u00fcche"},
    {"non_ascii_with_blank", L"K\u00fcche Lautsprecher", L"\"K\u00fcche Lautsprecher\""},
};

INSTANTIATE_TEST_SUITE_P(, command_line_quoting, ::testing::ValuesIn(quoting_cases),
                         [](const ::testing::TestParamInfo<quoting_case>& info) {
                           return std::string(info.param.name);
                         });

TEST(command_line, program_is_quoted_and_arguments_follow_with_one_blank) {
  EXPECT_EQ(build_command_line(L"Z:\\b d\\quarn.exe", {L"x", L"a b"}),
            L"\"Z:\\b d\\quarn.exe\" x \"a b\"");
  EXPECT_EQ(build_command_line(L"q.exe", {}), L"\"q.exe\"");
}

} // namespace
