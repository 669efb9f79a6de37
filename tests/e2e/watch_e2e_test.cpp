// quarn -w under Wine's own audio stack, which registers change callbacks but never calls them:
// the watch prints its starting lines, waits, and ends with 0 on Ctrl+C in its console.
#include "tests/e2e/child_process.h"
#include "tests/e2e/console_child.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The device names of a device information page, in page order. Under Wine each device has its
// master control alone.
std::vector<std::string> names_on_device_page(const std::string& page) {
  const std::string frame = "========================================\r\n";
  std::vector<std::string> names;
  for (size_t at = page.find(frame); at != std::string::npos; at = page.find(frame, at)) {
    at += frame.size();
    names.push_back(page.substr(at, page.find("\r\n", at) - at));
  }
  return names;
}

// The status lines a watch starts with for these devices.
std::string starting_lines(const std::vector<std::string>& names) {
  std::string lines;
  for (const std::string& name : names)
    lines += "Device: " + name + "\r\nControl: " + name + " : Volume =  100\r\n";
  return lines;
}

// The device names of a watch's starting lines; empty when a pair is not a device line and the
// master's status line.
std::vector<std::string> names_in_watch(const std::string& lines) {
  std::vector<std::string> names;
  for (size_t at = 0; at < lines.size();) {
    const size_t end = lines.find("\r\n", at);
    if (lines.compare(at, 8, "Device: ") != 0 || end == std::string::npos)
      return {};
    names.push_back(lines.substr(at + 8, end - at - 8));
    const std::string status = "Control: " + names.back() + " : Volume =  100\r\n";
    if (lines.compare(end + 2, status.size(), status) != 0)
      return {};
    at = end + 2 + status.size();
  }
  return names;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

struct watch_case {
  const char* name;
  std::vector<std::wstring> arguments;
  // The device names in the order of the lines; empty: every active device, in whichever order
  // of the two flows Wine gives this process.
  std::vector<std::string> devices;
};

TEST(watch_under_wine, prints_the_starting_lines_waits_and_ends_with_0_on_ctrl_c) {
  ASSERT_FALSE(quarn_exe().empty()) << "QUARN_EXE must hold the Windows path of quarn.exe";
  const child_result page = run_child(quarn_exe(), {L"-d"});
  ASSERT_EQ(page.exit_code, 0u);
  const std::vector<std::string> every_device = names_on_device_page(page.output);
  // Six playback and seven recording endpoints in the session of run_e2e.sh.
  ASSERT_EQ(every_device.size(), 13u) << page.output;

  const watch_case cases[] = {
      {"every device", {L"-w"}, {}},
      {"in upper case", {L"-W"}, {}},
      {"a named device", {L"$Living", L"-w"}, {"Living Room Speakers"}},
      {"the default device after a command", {L"m", L"-wait"}, {"PulseAudio"}},
  };
  for (const watch_case& c : cases) {
    SCOPED_TRACE(c.name);
    console_child quarn(quarn_exe(), c.arguments);
    ASSERT_TRUE(quarn.started()) << "CreateProcessW failed, error " << quarn.start_error();
    const int count = static_cast<int>(c.devices.empty() ? every_device.size() : 1);
    const std::string lines = quarn.read_lines(2 * count);
    if (c.devices.empty())
      EXPECT_EQ(sorted(names_in_watch(lines)), sorted(every_device)) << lines;
    else
      EXPECT_EQ(lines, starting_lines(c.devices));
    // Nothing calls back under Wine: it waits, and prints nothing more.
    EXPECT_TRUE(quarn.runs_after(300));
    ASSERT_TRUE(quarn.send_ctrl_c()) << "error " << GetLastError();
    DWORD exit_code = 1;
    ASSERT_TRUE(quarn.wait_exit(30000, &exit_code)) << "still running after Ctrl+C";
    EXPECT_EQ(exit_code, 0u);
    EXPECT_EQ(quarn.read_rest(), "");
  }
}

TEST(watch_under_wine, a_device_that_cannot_be_found_is_not_watched) {
  const child_result result = run_child(quarn_exe(), {L"$NoSuchDevice", L"-w"});
  ASSERT_TRUE(result.started);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.output, "Device control failed.");
  EXPECT_EQ(result.exit_code, 40006u);
}

} // namespace
