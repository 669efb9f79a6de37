// quarn -l against the lab's hold setup: a microphone held at 80 % while other processes pull it
// down, once at a time and at the pace of a chat program's automatic gain (lab_program.exe), and
// a default that another process moves. Every step is checked in the lab's state file; every wait
// has a bound, and nothing here is timed.
#include "tests/e2e/console_child.h"
#include "tests/lab/e2e/lab_run.h"
#include "tests/support/test_text.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr DWORD exit_ok = 0;
// Generous bounds on waits for something that must come.
constexpr DWORD line_bound_ms = 30000;

const char* const microphone_id = "{0.0.1.00000000}.{6c616208-0000-4000-8000-000000000001}";
const char* const put_back = "Control: Microphone (Lab) : Volume =  80\r\n";
const char* const let_go =
    "Held against repeated changes, let go for 60 s: $\"Microphone (Lab)\" m\r\n";

// A lab of its own and a profile written by hand: the microphone at 80 %, the default for every
// role of its flow.
struct hold_lab {
  lab_session lab;
  std::wstring profile;

  explicit hold_lab(const std::wstring& name)
      : lab(L"hold.json", name),
        profile(environment_path(L"QUARN_LAB_WORK") + L"\\" + name + L"-profile.json") {
    EXPECT_TRUE(write_file_bytes(profile, R"({"devices": [
      {"name": "Microphone", "flow": "recording", "master": {"volume": 80},
       "default": ["console", "multimedia", "communications"]}]})"));
    lab.set_environment();
  }
  ~hold_lab() { DeleteFileW(profile.c_str()); }

  nlohmann::json device(const char* id) const {
    const nlohmann::json file = nlohmann::json::parse(lab.state(), nullptr, false);
    if (!file.is_object() || !file.contains("devices") || !file["devices"].contains(id))
      return nlohmann::json::object();
    return file["devices"][id];
  }
  std::string default_recording() const {
    const nlohmann::json file = nlohmann::json::parse(lab.state(), nullptr, false);
    if (!file.is_object() || !file.contains("defaults"))
      return "";
    return file["defaults"].value("capture.console", "");
  }

  // Another process sets the microphone, and ends with 0.
  void other_sets(const wchar_t* volume) const {
    const child_result result = lab.run({L"$Microphone", volume});
    EXPECT_EQ(result.exit_code, exit_ok) << result.output;
  }
};

// What the holder prints first: the restore of the profile.
const std::string first_restore =
    crlf_lines({"Device: Microphone (Lab)", "Control: Microphone (Lab) : Volume =  80",
                "Default: Microphone (Lab)"});

// The holder started, and its first restore came.
void expect_first_restore(console_child& quarn) {
  ASSERT_TRUE(quarn.started()) << "error " << quarn.start_error();
  ASSERT_EQ(quarn.read_lines(lines_in(first_restore), line_bound_ms), first_restore);
}

// The context the holder marks its changes with: its process id, then what names quarn.
std::string context_of(DWORD process_id) {
  char text[64];
  std::snprintf(text, sizeof text, "{%08lX-7175-6172-6E2D-6F776E2D6378}",
                static_cast<unsigned long>(process_id));
  return text;
}

// Ctrl+C ends the holder with 0, and nothing more comes.
void end_with_ctrl_c(console_child& quarn) {
  EXPECT_TRUE(quarn.send_ctrl_c()) << "error " << GetLastError();
  DWORD code = 1;
  EXPECT_TRUE(quarn.wait_exit(line_bound_ms, &code)) << "still running after Ctrl+C";
  EXPECT_EQ(code, exit_ok);
  EXPECT_EQ(quarn.read_rest(line_bound_ms), "");
}

TEST(lab_hold, what_another_process_sets_is_put_back_with_one_status_line_each) {
  hold_lab h(L"hold_back");
  console_child quarn(quarn_exe(), {L"-l", h.profile}, true);
  ASSERT_NO_FATAL_FAILURE(expect_first_restore(quarn));
  const double held = h.device(microphone_id).value("level", -1.0);
  ASSERT_GT(held, 0.7);
  // The device line once: after it, the status lines are the device's.
  std::string expected = std::string("Device: Microphone (Lab)\r\n") + put_back;
  for (const wchar_t* volume : {L"m20", L"m35", L"m0"}) {
    SCOPED_TRACE(utf8(volume));
    h.other_sets(volume);
    EXPECT_EQ(quarn.read_lines(lines_in(expected), line_bound_ms), expected);
    expected = put_back;
    EXPECT_DOUBLE_EQ(h.device(microphone_id).value("level", -1.0), held);
    // The last change is quarn's, marked as its own.
    EXPECT_EQ(h.device(microphone_id).value("sender", 0u), quarn.id());
    EXPECT_EQ(h.device(microphone_id).value("context", ""), context_of(quarn.id()));
  }
  // Its own changes came back to it as notifications too: none of them was answered.
  end_with_ctrl_c(quarn);
  EXPECT_EQ(h.lab.ledger_problems(4), "");
}

TEST(lab_hold, a_default_that_another_process_moves_goes_back) {
  hold_lab h(L"hold_default");
  console_child quarn(quarn_exe(), {L"-l", h.profile}, true);
  ASSERT_NO_FATAL_FAILURE(expect_first_restore(quarn));
  const child_result moved = h.lab.run({L"$Headset", L"*"});
  EXPECT_EQ(moved.exit_code, exit_ok) << moved.output;
  EXPECT_NE(moved.output.find("Default: Headset Microphone (Lab)"), std::string::npos)
      << moved.output;
  EXPECT_EQ(quarn.read_lines(1, line_bound_ms), "Default: Microphone (Lab)\r\n");
  EXPECT_EQ(h.default_recording(), microphone_id);
  end_with_ctrl_c(quarn);
  EXPECT_EQ(h.lab.ledger_problems(2), "");
}

// The chat program's automatic gain sets the microphone to 20 % every 100 ms: ten put-backs, then
// the microphone is let go with one line on standard error and stays at 20 % while the program
// goes on; once the minute is over it is held again and put back, with its status line.
TEST(lab_hold, automatic_gain_is_let_go_after_ten_put_backs_and_held_again_after_the_minute) {
  hold_lab h(L"hold_pace");
  console_child quarn(quarn_exe(), {L"-l", h.profile}, true);
  ASSERT_NO_FATAL_FAILURE(expect_first_restore(quarn));
  const double held = h.device(microphone_id).value("level", -1.0);
  {
    lab_program_run autogain(h.lab, L"autogain");
    ASSERT_TRUE(autogain.started()) << "error " << autogain.start_error();
    std::string put_backs = "Device: Microphone (Lab)\r\n";
    for (int n = 0; n < 10; ++n)
      put_backs += put_back;
    EXPECT_EQ(quarn.read_lines(11, line_bound_ms), put_backs);
    EXPECT_EQ(quarn.read_lines(1, line_bound_ms), let_go);
    // Let go: the program's sets stand, and quarn says nothing while it goes on.
    EXPECT_EQ(quarn.read_lines(1, 3000), "");
    EXPECT_EQ(autogain.end(), 0u);
  }
  EXPECT_NEAR(h.device(microphone_id).value("level", -1.0), 0.2, 1e-6);
  // Held again when the minute is over: what differs goes back.
  EXPECT_EQ(quarn.read_lines(1, 90000), put_back);
  EXPECT_DOUBLE_EQ(h.device(microphone_id).value("level", -1.0), held);
  end_with_ctrl_c(quarn);
  // The holder, the program, nothing else.
  EXPECT_EQ(h.lab.ledger_problems(2), "");
}

} // namespace
