// quarn.exe run as a child under Wine against the private PulseAudio session of run_e2e.sh.
// Under Wine 8 every master control reads 100 whatever is set and each new control starts
// unmuted, so these cases check device choice, texts, mute, line ends and exit codes.
#include "tests/e2e/child_process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr DWORD exit_ok = 0;
constexpr DWORD exit_parameter_error = 40005;
constexpr DWORD exit_device_control_failed = 40006;

std::wstring quarn_exe() {
  wchar_t path[MAX_PATH * 2] = {};
  const DWORD n = GetEnvironmentVariableW(L"QUARN_EXE", path, MAX_PATH * 2);
  return n > 0 && n < MAX_PATH * 2 ? std::wstring(path, n) : std::wstring();
}

// The bytes of text in code page cp; empty when some character has no form there.
std::string in_code_page(UINT cp, const std::wstring& text) {
  BOOL lossy = FALSE;
  const int n = WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, text.data(),
                                    static_cast<int>(text.size()), nullptr, 0, nullptr, &lossy);
  if (n <= 0 || lossy)
    return std::string();
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                      &bytes[0], n, nullptr, &lossy);
  return lossy ? std::string() : bytes;
}

child_result run_quarn(const std::vector<std::wstring>& arguments) {
  return run_child(quarn_exe(), arguments);
}

struct quarn_case {
  const char* name;
  std::vector<std::wstring> arguments;
  std::string output;
  DWORD exit_code;
};

// gtest names a failing case by this instead of a dump of its bytes.
void PrintTo(const quarn_case& c, std::ostream* os) {
  *os << c.name;
}

class quarn_run : public ::testing::TestWithParam<quarn_case> {};

TEST_P(quarn_run, prints_exactly_and_exits_with_the_full_code) {
  ASSERT_FALSE(quarn_exe().empty()) << "QUARN_EXE must hold the Windows path of quarn.exe";
  const child_result result = run_quarn(GetParam().arguments);
  ASSERT_TRUE(result.started) << "CreateProcessW failed, error " << result.start_error;
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.output, GetParam().output);
  EXPECT_EQ(result.exit_code, GetParam().exit_code);
}

// Under Wine the default endpoint of either data flow is its device named "PulseAudio". The
// session's endpoints come in the order run_e2e.sh pins: "Desk Speakers Left" before
// "Desk Speakers Right". The output is a pipe, so quarn writes in the ANSI code page, 1252.
const quarn_case quarn_cases[] = {
    {"named_device_volume_and_mute",
     {L"$Living", L"m50-"},
     "Device: Living Room Speakers\r\nControl: Living Room Speakers : Volume =  100 [Mute]\r\n",
     exit_ok},
    {"unknown_device",
     {L"$NoSuchDevice", L"m50"},
     "Device control failed.",
     exit_device_control_failed},
    {"unknown_selector", {L"x"}, "Device: PulseAudio\r\nparameter error.", exit_parameter_error},
    {"mute_toggle_on_a_new_control",
     {L"m!"},
     "Device: PulseAudio\r\nControl: PulseAudio : Volume =  100 [Mute]\r\n",
     exit_ok},
    {"default_device_volume",
     {L"m50"},
     "Device: PulseAudio\r\nControl: PulseAudio : Volume =  100\r\n",
     exit_ok},
    {"shared_prefix_takes_the_earlier_device",
     {L"$Desk", L"m+5"},
     "Device: Desk Speakers Left\r\nControl: Desk Speakers Left : Volume =  100\r\n",
     exit_ok},
    {"leading_quote_takes_the_rest_as_name",
     {L"$\"Living Room"},
     "Device: Living Room Speakers\r\n",
     exit_ok},
    {"non_ascii_name_in_ansi_code_page",
     {L"$K\u00fcche", L"m"},
     "Device: K\xfc"
     "che Lautsprecher\r\n",
     exit_ok},
    {"default_recording_device", {L"$__In__", L"m"}, "Device: PulseAudio\r\n", exit_ok},
    {"unknown_option", {L"-q"}, "parameter error.", exit_parameter_error},
};

INSTANTIATE_TEST_SUITE_P(, quarn_run, ::testing::ValuesIn(quarn_cases),
                         [](const ::testing::TestParamInfo<quarn_case>& info) {
                           return std::string(info.param.name);
                         });

// Run with LC_ALL=ja_JP.UTF-8: Japanese string table, ANSI code page 932.
struct japanese_case {
  const char* name;
  std::vector<std::wstring> arguments;
  std::string ascii_lines; // what comes before the message
  std::wstring message;
  DWORD exit_code;
};

void PrintTo(const japanese_case& c, std::ostream* os) {
  *os << c.name;
}

class Japanese : public ::testing::TestWithParam<japanese_case> {};

TEST_P(Japanese, message_in_code_page_932) {
  ASSERT_FALSE(quarn_exe().empty()) << "QUARN_EXE must hold the Windows path of quarn.exe";
  ASSERT_EQ(GetACP(), 932u) << "run under LC_ALL=ja_JP.UTF-8";
  const std::string message = in_code_page(932, GetParam().message);
  ASSERT_FALSE(message.empty()) << "the message has no exact form in code page 932";
  const child_result result = run_quarn(GetParam().arguments);
  ASSERT_TRUE(result.started) << "CreateProcessW failed, error " << result.start_error;
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.output, GetParam().ascii_lines + message);
  EXPECT_EQ(result.exit_code, GetParam().exit_code);
}

const japanese_case japanese_cases[] = {
    {"parameter_error",
     {L"x"},
     "Device: PulseAudio\r\n",
     L"\u30d1\u30e9\u30e1\u30fc\u30bf\u30a8\u30e9\u30fc", // パラメータエラー
     exit_parameter_error},
    {"device_control_failed",
     {L"$NoSuchDevice"},
     "",
     // デバイスの制御に失敗しました
     L"\u30c7\u30d0\u30a4\u30b9\u306e\u5236\u5fa1\u306b\u5931\u6557\u3057\u307e\u3057\u305f",
     exit_device_control_failed},
};

INSTANTIATE_TEST_SUITE_P(, Japanese, ::testing::ValuesIn(japanese_cases),
                         [](const ::testing::TestParamInfo<japanese_case>& info) {
                           return std::string(info.param.name);
                         });

} // namespace
