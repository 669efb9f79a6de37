// quarn.exe when the audio service cannot be reached: run_e2e.sh runs these cases with Wine's
// only audio driver pointed at a PulseAudio server that does not exist, so that the device
// enumerator cannot be created.
#include "tests/e2e/child_process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(no_audio_service, device_pages_and_commands_end_in_40006) {
  ASSERT_FALSE(quarn_exe().empty()) << "QUARN_EXE must hold the Windows path of quarn.exe";
  const std::vector<std::vector<std::wstring>> runs = {
      {L"-d"}, {L"-m"}, {L"-j"}, {L"m50"}, {L"$Living"}};
  for (const std::vector<std::wstring>& arguments : runs) {
    const child_result result = run_child(quarn_exe(), arguments);
    ASSERT_TRUE(result.started) << "CreateProcessW failed, error " << result.start_error;
    EXPECT_EQ(result.output, "Device control failed.");
    EXPECT_EQ(result.exit_code, 40006u);
  }
}

TEST(no_audio_service, pages_without_devices_still_print) {
  for (const wchar_t* option : {L"-h", L"-v"}) {
    const child_result result = run_child(quarn_exe(), {option});
    ASSERT_TRUE(result.started) << "CreateProcessW failed, error " << result.start_error;
    EXPECT_FALSE(result.output.empty());
    EXPECT_EQ(result.exit_code, 0u);
  }
}

} // namespace
