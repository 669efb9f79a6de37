// quarn.exe on devices whose names PulseAudio hands on as they came: run_e2e.sh loads sinks
// named "Rate 50%% Max", "Line" LF "Two" and one of 385 units (QUARN_LONG_NAME) after the
// cases that count the session's devices. The output is a pipe: code page 1252.
#include "tests/e2e/child_process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* frame_line = "========================================\r\n";

std::string device_page() {
  const child_result result = run_child(quarn_exe(), {L"-d"});
  EXPECT_TRUE(result.started) << "CreateProcessW failed, error " << result.start_error;
  EXPECT_EQ(result.exit_code, 0u);
  return result.output;
}

TEST(hostile_names, percent_signs_stay_whole_on_every_line_and_page) {
  ASSERT_FALSE(quarn_exe().empty()) << "QUARN_EXE must hold the Windows path of quarn.exe";
  const child_result result = run_child(quarn_exe(), {L"$Rate", L"m-"});
  ASSERT_TRUE(result.started) << "CreateProcessW failed, error " << result.start_error;
  EXPECT_EQ(result.output,
            "Device: Rate 50%% Max\r\nControl: Rate 50%% Max : Volume =  100 [Mute]\r\n");
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_NE(device_page().find(std::string(frame_line) +
                               "Rate 50%% Max\r\n    [M] Rate 50%% Max (ch=1)\r\n\r\n"),
            std::string::npos);
}

TEST(hostile_names, a_line_feed_cannot_forge_a_line) {
  const child_result result = run_child(quarn_exe(), {L"$Line", L"m-"});
  ASSERT_TRUE(result.started) << "CreateProcessW failed, error " << result.start_error;
  EXPECT_EQ(result.output, "Device: Line?Two\r\nControl: Line?Two : Volume =  100 [Mute]\r\n");
  EXPECT_EQ(result.exit_code, 0u);
  const std::string page = device_page();
  EXPECT_NE(page.find(std::string(frame_line) + "Line?Two\r\n    [M] Line?Two (ch=1)\r\n\r\n"),
            std::string::npos)
      << page;
  // Every line feed of the page ends a CR LF that the program wrote.
  for (size_t at = page.find('\n'); at != std::string::npos; at = page.find('\n', at + 1))
    EXPECT_TRUE(at > 0 && page[at - 1] == '\r') << "a bare line feed at byte " << at;
}

// Run with LC_MESSAGES=ja_JP.UTF-8 and LC_CTYPE=C.UTF-8: the Japanese string table, converted
// into the single-byte code page 1252 (its characters as "?").
TEST(Japanese_hostile_names, a_long_name_then_the_help_page) {
  ASSERT_EQ(GetACP(), 1252u) << "run under LC_CTYPE=C.UTF-8";
  char long_name[1024] = {};
  const DWORD n = GetEnvironmentVariableA("QUARN_LONG_NAME", long_name, sizeof long_name);
  ASSERT_EQ(n, 385u) << "run_e2e.sh names a sink with 385 units in QUARN_LONG_NAME";
  const child_result help = run_child(quarn_exe(), {L"-h"});
  ASSERT_EQ(help.exit_code, 0u);
  ASSERT_EQ(help.output.rfind("??? :\r\n", 0), 0u) << "not the Japanese help page";

  const std::wstring argument = L"$" + std::wstring(long_name, long_name + n);
  const child_result result = run_child(quarn_exe(), {argument, L"-h"});
  ASSERT_TRUE(result.started) << "CreateProcessW failed, error " << result.start_error;
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.output, "Device: " + std::string(long_name) + "\r\n" + help.output);
}

} // namespace
