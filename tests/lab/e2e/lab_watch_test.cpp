// quarn -w against the lab: changes made by other quarn processes reach the watch through the
// lab's notifications across processes, and it prints them as they come.
#include "tests/e2e/console_child.h"
#include "tests/lab/e2e/lab_run.h"
#include "tests/support/test_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr DWORD exit_ok = 0;
constexpr DWORD exit_control_failed = 40006;
constexpr DWORD exit_output_failed = 40008;
// Generous bounds on waits for something that must come; nothing here is timed.
constexpr DWORD line_bound_ms = 30000;

// What `quarn -w` starts with on the desktop setup: every control of every device.
const std::string desktop_start = crlf_lines({
    "Device: Speakers (Lab)",
    "Control: Speakers (Lab) : Volume =  80",
    "Control: Speakers : Volume =  50",
    "Control:  : Volume =  25",
    "Control: Line In : Volume =   6 [Mute]",
    "Control: CD In : Volume =   6 [Mute]",
    "Control: Mic In : Volume =   0 [Mute]",
    "Device: Headphones (Lab)",
    "Control: Headphones (Lab) : Volume =  40",
    "Control: Headphones : Volume =  25",
    "Device: Digital Output (Lab)",
    "Control: Digital Output (Lab) : Volume =  100",
    "Device: Microphone (Lab)",
    "Control: Microphone (Lab) : Volume =  60",
    "Control: Mic In : Volume =   7",
    "Device: Line In (Lab)",
    "Control: Line In (Lab) : Volume =  50",
    "Control: Line In : Volume =   2",
});

const std::string headphones_start = crlf_lines({
    "Device: Headphones (Lab)",
    "Control: Headphones (Lab) : Volume =  40",
    "Control: Headphones : Volume =  25",
});

const char* const headphones_id = "{0.0.0.00000000}.{6c616201-0000-4000-8000-000000000002}";

// The docking station's active devices; its line output is unplugged.
const std::string dock_start = crlf_lines({
    "Device: Dock Speakers (Lab)",
    "Control: Dock Speakers (Lab) : Volume =  50",
    "Control: Speaker Jack : Volume =  25",
    "Device: Dock Headphones (Lab)",
    "Control: Dock Headphones (Lab) : Volume =  40",
    "Device: Dock Microphone (Lab)",
    "Control: Dock Microphone (Lab) : Volume =  75",
    "Control: Mic Jack : Volume =  24",
});
const char* const dock_line_out_id = "{0.0.0.00000000}.{00000000-0000-0000-0000-000000000003}";

// A watch started against the lab, with the lines it started with.
struct lab_watch {
  const lab_session& lab;
  console_child quarn;
  std::string start;

  lab_watch(const lab_session& lab, const std::vector<std::wstring>& arguments, int start_lines)
      : lab(lab), quarn((lab.set_environment(), quarn_exe()), arguments) {
    start = quarn.read_lines(start_lines, line_bound_ms);
  }

  // Runs quarn with the arguments to its end, as another program would.
  void change(const std::vector<std::wstring>& arguments) const {
    const child_result result = lab.run(arguments);
    EXPECT_EQ(result.exit_code, exit_ok);
  }

  // Ctrl+C, the exit code, and what came after the lines read.
  void end(DWORD expected_code = exit_ok) {
    EXPECT_TRUE(quarn.send_ctrl_c()) << "error " << GetLastError();
    DWORD code = 1;
    EXPECT_TRUE(quarn.wait_exit(line_bound_ms, &code)) << "still running after Ctrl+C";
    EXPECT_EQ(code, expected_code);
    EXPECT_EQ(quarn.read_rest(line_bound_ms), "");
  }
};

TEST(lab_watch, prints_the_changes_of_other_processes_in_order_with_their_device_lines) {
  lab_session lab(L"desktop.json", L"watch_changes");
  {
    lab_watch watch(lab, {L"-w"}, lines_in(desktop_start));
    ASSERT_TRUE(watch.quarn.started()) << "error " << watch.quarn.start_error();
    ASSERT_EQ(watch.start, desktop_start);
    watch.change({L"m30"});
    EXPECT_EQ(watch.quarn.read_lines(2, line_bound_ms),
              crlf_lines({"Device: Speakers (Lab)", "Control: Speakers (Lab) : Volume =  30"}));
    watch.change({L"#1=-"});
    EXPECT_EQ(watch.quarn.read_lines(1, line_bound_ms),
              crlf_lines({"Control:  : Volume =  25 [Mute]"}));
    watch.change({L"$Headphones", L"m!"});
    EXPECT_EQ(watch.quarn.read_lines(2, line_bound_ms),
              crlf_lines(
                  {"Device: Headphones (Lab)", "Control: Headphones (Lab) : Volume =  40 [Mute]"}));
    watch.change({L"$Microphone", L"#0=100"});
    EXPECT_EQ(watch.quarn.read_lines(2, line_bound_ms),
              crlf_lines({"Device: Microphone (Lab)", "Control: Mic In : Volume =  100"}));
    watch.end();
  }
  // The watch and the four changes, each of them released everything.
  EXPECT_EQ(lab.ledger_problems(5), "");
}

TEST(lab_watch, a_burst_of_changes_of_one_control_ends_with_its_final_state) {
  lab_session lab(L"desktop.json", L"watch_burst");
  lab_watch watch(lab, {L"-w"}, lines_in(desktop_start));
  ASSERT_EQ(watch.start, desktop_start);
  std::vector<std::vector<std::wstring>> burst;
  for (int level = 1; level <= 20; ++level)
    burst.push_back({L"m" + std::to_wstring(level)});
  for (const child_result& result : lab.run_parallel(burst))
    EXPECT_EQ(result.exit_code, exit_ok);
  // A change of another device after the burst: its line comes after every line of the burst.
  watch.change({L"$Headphones", L"m!"});
  std::vector<std::string> lines;
  for (;;) {
    const std::string line = watch.quarn.read_lines(1, line_bound_ms);
    if (line.empty() || line == "Device: Headphones (Lab)\r\n")
      break;
    lines.push_back(line);
  }
  EXPECT_EQ(watch.quarn.read_lines(1, line_bound_ms),
            "Control: Headphones (Lab) : Volume =  40 [Mute]\r\n");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_LE(lines.size(), 21u);
  EXPECT_EQ(lines[0], "Device: Speakers (Lab)\r\n");
  for (size_t i = 1; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].rfind("Control: Speakers (Lab) : Volume = ", 0), 0u) << lines[i];
  // The state the burst left, as a command that changes nothing shows it.
  const child_result final_state = lab.run({L"m "});
  EXPECT_EQ(final_state.output, "Device: Speakers (Lab)\r\n" + lines.back());
  watch.end();
  EXPECT_EQ(lab.ledger_problems(23), "");
}

TEST(lab_watch, a_watch_of_one_device_prints_nothing_for_the_others) {
  lab_session lab(L"desktop.json", L"watch_one");
  lab_watch watch(lab, {L"$Headphones", L"-w"}, lines_in(headphones_start));
  ASSERT_EQ(watch.start, headphones_start);
  watch.change({L"m30"});
  watch.change({L"$Microphone", L"m-"});
  watch.change({L"$Headphones", L"#0=100"});
  // The first line after the start is the headphones' own change, without a device line.
  EXPECT_EQ(watch.quarn.read_lines(1, line_bound_ms), "Control: Headphones : Volume =  100\r\n");
  watch.end();
  EXPECT_EQ(lab.ledger_problems(4), "");
}

TEST(lab_watch, a_reader_that_went_away_ends_the_watch_at_the_next_change_with_40008) {
  lab_session lab(L"desktop.json", L"watch_closed");
  lab_watch watch(lab, {L"-w"}, lines_in(desktop_start));
  ASSERT_EQ(watch.start, desktop_start);
  watch.quarn.close_output();
  // Nothing is written until a change comes.
  EXPECT_TRUE(watch.quarn.runs_after(300));
  watch.change({L"m!"});
  DWORD code = 0;
  ASSERT_TRUE(watch.quarn.wait_exit(line_bound_ms, &code)) << "still running after the change";
  EXPECT_EQ(code, exit_output_failed);
  EXPECT_EQ(lab.ledger_problems(2), "");
}

TEST(lab_watch, a_device_unplugged_and_plugged_in_again_is_watched_anew_and_never_misread) {
  lab_session lab(L"desktop.json", L"watch_replug");
  lab_watch watch(lab, {L"$Headphones", L"-w"}, lines_in(headphones_start));
  ASSERT_EQ(watch.start, headphones_start);
  lab.set_device_state(headphones_id, "unplugged");
  lab.set_device_state(headphones_id, "active");
  // Its controls are taken anew and printed in full, the device line first.
  EXPECT_EQ(watch.quarn.read_lines(lines_in(headphones_start), line_bound_ms), headphones_start);
  watch.change({L"$Headphones", L"m33"});
  EXPECT_EQ(watch.quarn.read_lines(1, line_bound_ms),
            "Control: Headphones (Lab) : Volume =  33\r\n");
  watch.change({L"$Headphones", L"#0=100"});
  EXPECT_EQ(watch.quarn.read_lines(1, line_bound_ms), "Control: Headphones : Volume =  100\r\n");
  // Nothing else came, a line read from a control of the device that went least of all.
  watch.end();
  EXPECT_EQ(lab.ledger_problems(3), "");
}

TEST(lab_watch, a_device_that_leaves_is_no_longer_read_until_it_is_back) {
  lab_session lab(L"desktop.json", L"watch_leave");
  lab_watch watch(lab, {L"-w"}, lines_in(desktop_start));
  ASSERT_EQ(watch.start, desktop_start);
  lab.set_device_state(headphones_id, "unplugged");
  // A change of another device after the departure: its line is the next one, with no line of
  // the headphones before it.
  watch.change({L"m30"});
  EXPECT_EQ(watch.quarn.read_lines(2, line_bound_ms),
            crlf_lines({"Device: Speakers (Lab)", "Control: Speakers (Lab) : Volume =  30"}));
  lab.set_device_state(headphones_id, "active");
  EXPECT_EQ(watch.quarn.read_lines(lines_in(headphones_start), line_bound_ms), headphones_start);
  watch.change({L"$Headphones", L"m33"});
  EXPECT_EQ(watch.quarn.read_lines(1, line_bound_ms),
            "Control: Headphones (Lab) : Volume =  33\r\n");
  watch.end();
  EXPECT_EQ(lab.ledger_problems(3), "");
}

TEST(lab_watch, with_every_device_watched_a_device_that_comes_later_is_watched_too) {
  lab_session lab(L"docking_station.json", L"watch_comes");
  lab_watch watch(lab, {L"-w"}, lines_in(dock_start));
  ASSERT_EQ(watch.start, dock_start);
  lab.set_device_state(dock_line_out_id, "active");
  EXPECT_EQ(
      watch.quarn.read_lines(2, line_bound_ms),
      crlf_lines({"Device: Dock Line Out (Lab)", "Control: Dock Line Out (Lab) : Volume =  80"}));
  watch.change({L"$\"Dock Line\"", L"m-"});
  EXPECT_EQ(watch.quarn.read_lines(1, line_bound_ms),
            "Control: Dock Line Out (Lab) : Volume =  80 [Mute]\r\n");
  watch.end();
  EXPECT_EQ(lab.ledger_problems(2), "");
}

TEST(lab_watch, a_watch_that_can_register_no_callback_ends_with_40006_after_its_start) {
  lab_session lab(L"desktop.json", L"watch_deaf");
  lab.set_faults(
      R"js([{"object": "*", "method": "IAudioEndpointVolume::RegisterControlChangeNotify"},
                       {"object": "*", "method": "IPart::RegisterControlChangeCallback"}])js");
  const child_result deaf = lab.run({L"$Headphones", L"-w"});
  EXPECT_FALSE(deaf.timed_out);
  EXPECT_EQ(deaf.exit_code, exit_control_failed);
  EXPECT_EQ(deaf.output, headphones_start + "Device control failed.");
  // One registration that works is enough to wait for changes.
  lab.set_faults(R"js([{"object": "*", "method": "IPart::RegisterControlChangeCallback"}])js");
  lab_watch watch(lab, {L"$Headphones", L"-w"}, lines_in(headphones_start));
  ASSERT_EQ(watch.start, headphones_start);
  lab.set_faults("");
  watch.change({L"$Headphones", L"m!"});
  EXPECT_EQ(watch.quarn.read_lines(1, line_bound_ms),
            "Control: Headphones (Lab) : Volume =  40 [Mute]\r\n");
  watch.end();
  EXPECT_EQ(lab.ledger_problems(3), "");
}

} // namespace
