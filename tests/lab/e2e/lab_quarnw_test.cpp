// quarnw.exe, the program for the Windows subsystem, against the lab: the commands and exit
// codes of quarn.exe, its output on the standard handles it was given (a pipe, a file that cmd
// redirects to), nothing and no failure without them, and a failed write to a given one still
// 40008. Every change is read in the lab's state file.
#include "tests/lab/e2e/lab_run.h"
#include "tests/support/scoped_handle.h"
#include "tests/support/test_text.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr DWORD exit_ok = 0;
constexpr DWORD exit_device_control_failed = 40006;
constexpr DWORD exit_output_failed = 40008;

const char* const speakers_id = "{0.0.0.00000000}.{6c616201-0000-4000-8000-000000000001}";

TEST(lab_quarnw, a_level_changes_the_lab_and_ends_with_0_as_for_quarn) {
  ASSERT_NE(GetFileAttributesW(quarnw_exe().c_str()), INVALID_FILE_ATTRIBUTES)
      << "no quarnw.exe beside QUARN_EXE";
  const lab_session console_lab(L"desktop.json", L"quarnw_m33_console");
  const child_result console = console_lab.run({L"m33"});
  const lab_session lab(L"desktop.json", L"quarnw_m33");
  const child_result windows = lab.run_program(quarnw_exe(), {L"m33"});
  ASSERT_TRUE(windows.started) << "error " << windows.start_error;
  EXPECT_EQ(windows.exit_code, exit_ok) << windows.output;
  EXPECT_EQ(windows.output, "Device: Speakers (Lab)\r\nControl: Speakers (Lab) : Volume =  33\r\n");
  EXPECT_EQ(windows.output, console.output);
  EXPECT_NEAR(lab.device_level(speakers_id), 0.33, 0.00001) << lab.state();
  EXPECT_EQ(lab.state(), console_lab.state());
  EXPECT_EQ(lab.ledger_problems(), "");
}

TEST(lab_quarnw, a_device_that_is_not_there_ends_with_40006_and_changes_nothing) {
  const lab_session lab(L"desktop.json", L"quarnw_nope");
  const child_result result = lab.run_program(quarnw_exe(), {L"$Nope", L"m1"});
  ASSERT_TRUE(result.started) << "error " << result.start_error;
  EXPECT_EQ(result.exit_code, exit_device_control_failed);
  EXPECT_EQ(result.output, "Device control failed.");
  EXPECT_EQ(lab.state(), "");
  EXPECT_EQ(lab.ledger_problems(), "");
}

// As a script writes it: cmd redirects the report into a file.
TEST(lab_quarnw, the_report_goes_into_the_file_that_cmd_redirects_to) {
  const lab_session lab(L"desktop.json", L"quarnw_report");
  const std::wstring work = environment_path(L"QUARN_LAB_WORK");
  const std::wstring report = work + L"\\quarnw_report.json";
  const std::wstring batch = work + L"\\quarnw_report.bat";
  ASSERT_TRUE(write_file_bytes(batch, "@" + utf8(quarnw_exe()) + " -j > " + utf8(report) +
                                          "\r\n@exit /b %errorlevel%\r\n"));
  const child_result result = lab.run_shell_line(L"cmd.exe /c " + batch);
  ASSERT_TRUE(result.started) << "error " << result.start_error;
  EXPECT_EQ(result.exit_code, exit_ok) << result.output;
  EXPECT_EQ(result.output, "");
  const std::string written = read_file_bytes(report);
  const nlohmann::json document = nlohmann::json::parse(written, nullptr, false);
  ASSERT_TRUE(document.is_object()) << written;
  EXPECT_EQ(written, lab.run({L"-j"}).output);
  EXPECT_EQ(lab.ledger_problems(2), "");
}

// A hotkey or a scheduled task gives no standard handle at all: nowhere to write is no failure.
TEST(lab_quarnw, without_any_standard_handle_it_still_works_and_ends_with_0) {
  const lab_session lab(L"desktop.json", L"quarnw_no_handles");
  lab.set_environment();
  EXPECT_EQ(exit_code_without_handles(quarnw_exe(), {L"m44"}), exit_ok);
  EXPECT_NEAR(lab.device_level(speakers_id), 0.44, 0.00001) << lab.state();
  for (const wchar_t* option : {L"-h", L"-j", L"-d", L"-m"})
    EXPECT_EQ(exit_code_without_handles(quarnw_exe(), {option}), exit_ok) << utf8(option);
  EXPECT_EQ(exit_code_without_handles(quarnw_exe(), {L"$Nope", L"m1"}), exit_device_control_failed);
  // Every run but -h's reached the lab.
  EXPECT_EQ(lab.ledger_problems(5), "");
}

// A handle it was given that takes nothing is a failed write, as for quarn.exe.
TEST(lab_quarnw, a_failed_write_to_a_given_handle_ends_with_40008) {
  const lab_session lab(L"desktop.json", L"quarnw_closed_pipe");
  for (const wchar_t* option : {L"-h", L"-j", L"m50"}) {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
    CloseHandle(read_end);
    const scoped_handle output(write_end);
    lab.set_environment();
    const child_result result = run_child_into(output.get(), quarnw_exe(), {option});
    ASSERT_TRUE(result.started) << "error " << result.start_error;
    EXPECT_EQ(result.exit_code, exit_output_failed) << utf8(option);
    EXPECT_EQ(result.errors, "Output failed.") << utf8(option);
  }
}

} // namespace
