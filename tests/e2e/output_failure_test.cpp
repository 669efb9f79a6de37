// quarn.exe with a standard output that fails: a full device and a pipe whose reader is gone.
// The run stops at the first failed write and ends with 40008, its message on standard error.
#include "tests/e2e/child_process.h"
#include "tests/support/scoped_handle.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr DWORD exit_output_failed = 40008;

// Linux's /dev/full through Wine's drive Z: every write fails with "disk full".
HANDLE open_full_device() {
  return CreateFileW(L"Z:\\dev\\full", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

// The writing end of a pipe whose reading end is closed already.
HANDLE open_closed_pipe() {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, nullptr, 0))
    return nullptr;
  CloseHandle(read_end);
  return write_end;
}

const std::vector<std::vector<std::wstring>> failing_runs = {
    {L"-d"}, {L"-m"}, {L"-j"}, {L"-h"}, {}, {L"-v"}, {L"m50"}, {L"$Living", L"m!"}, {L"x"}, {L"-q"},
};

std::string shown(const std::vector<std::wstring>& arguments) {
  std::string text;
  for (const std::wstring& argument : arguments)
    text += " " + std::string(argument.begin(), argument.end());
  return text;
}

void expect_output_failed(HANDLE (*open_output)(), const char* errors) {
  ASSERT_FALSE(quarn_exe().empty()) << "QUARN_EXE must hold the Windows path of quarn.exe";
  for (const std::vector<std::wstring>& arguments : failing_runs) {
    const scoped_handle output(open_output());
    ASSERT_TRUE(output.valid()) << "error " << GetLastError();
    const child_result result = run_child_into(output.get(), quarn_exe(), arguments);
    ASSERT_TRUE(result.started) << "CreateProcessW failed, error " << result.start_error;
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, exit_output_failed) << shown(arguments);
    EXPECT_EQ(result.errors, errors) << shown(arguments);
  }
}

TEST(output_failure, a_full_device_ends_every_run_with_40008) {
  expect_output_failed(open_full_device, "Output failed.");
}

TEST(output_failure, a_closed_pipe_ends_every_run_with_40008) {
  expect_output_failed(open_closed_pipe, "Output failed.");
}

TEST(output_failure, writes_that_succeed_end_with_0) {
  const scoped_handle output(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(output.valid());
  const child_result result = run_child_into(output.get(), quarn_exe(), {L"-d"});
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.errors, "");
}

// Nowhere to write is no failed write: a hotkey's m- still mutes and succeeds.
TEST(output_failure, no_standard_output_at_all_is_no_failure) {
  EXPECT_EQ(exit_code_without_handles(quarn_exe(), {L"-h"}), 0u);
  EXPECT_EQ(exit_code_without_handles(quarn_exe(), {L"m-"}), 0u);
  EXPECT_EQ(exit_code_without_handles(quarn_exe(), {L"x"}), 40005u);
}

// Run with LC_ALL=ja_JP.UTF-8: the message of the Japanese string table in code page 932.
TEST(Japanese_output_failure, the_message_in_code_page_932) {
  ASSERT_EQ(GetACP(), 932u) << "run under LC_ALL=ja_JP.UTF-8";
  // 出力に失敗しました
  expect_output_failed(open_full_device,
                       "\x8f\x6f\x97\xcd\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd");
}

} // namespace
