// quarn.exe where a hostile user may have put a version.dll beside it: run_e2e.sh puts a copy
// of quarn.exe there and tells Wine to prefer the planted copy.
#include "tests/e2e/child_process.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_text.h"

#include "resources/version.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring environment(const wchar_t* name) {
  const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0)
    return std::wstring();
  std::wstring value(n, L'\0');
  value.resize(GetEnvironmentVariableW(name, &value[0], n));
  return value;
}

const std::string version_line =
    std::string(QUARN_FILE_DESCRIPTION) + " ver." + std::to_string(QUARN_VERSION_MAJOR) + "." +
    std::to_string(QUARN_VERSION_MINOR) + "." + std::to_string(QUARN_VERSION_PATCH) +
    " (64bit)\r\n" + QUARN_COPYRIGHT;

// The folder of a path, with its final backslash.
std::wstring folder_of(const std::wstring& path) {
  return path.substr(0, path.rfind(L'\\') + 1);
}

TEST(planted_version_dll, is_in_the_process_but_never_called_by_quarn) {
  const std::wstring exe = environment(L"QUARN_PLANTED_EXE");
  ASSERT_FALSE(exe.empty()) << "QUARN_PLANTED_EXE must name the copy beside the fake version.dll";
  const std::wstring fake = folder_of(exe) + L"version.dll";
  DeleteFileW((fake + L".loaded").c_str());
  DeleteFileW((fake + L".calls").c_str());

  // run_e2e.sh has told Wine to take a version.dll of the program's folder before its own.
  const child_result result = run_child(exe, {L"-v"});
  ASSERT_TRUE(result.started) << "CreateProcessW failed, error " << result.start_error;
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.output, version_line);

  ASSERT_EQ(read_file_bytes(fake + L".loaded"), "loaded\n")
      << "the fake was not loaded: the test shows nothing";
  // The system's user32 imports it by bare name, and calls it; quarn must not.
  const std::string calls = read_file_bytes(fake + L".calls");
  EXPECT_EQ(calls.find(ascii(exe)), std::string::npos) << calls;
}

} // namespace
