// quarn -k against the lab, with idle programs behind the sessions (copies of this program
// named player.exe and chat.exe): a profile kept while another process changes a level, the chat
// program opens its session, and the headset is unplugged and plugged in again. Every step is
// checked in the lab's state file; every wait and every write of the state has a bound.
#include "tests/e2e/console_child.h"
#include "tests/lab/e2e/lab_run.h"
#include "tests/support/idle_program.h"
#include "tests/support/test_text.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr DWORD exit_ok = 0;
// Generous bounds on waits for something that must come; nothing here is timed.
constexpr DWORD line_bound_ms = 30000;

const char* const headset_id = "{0.0.0.00000000}.{6c616203-0000-4000-8000-000000000002}";
const char* const headset_volume_part = "usb-earphone/1";

// The programs, a lab of their own, and a profile saved from it with the chat open at 20 %
// and muted, the headset at 35 % with its volume at 40 %, the player at 60 %.
struct keep_lab {
  std::wstring folder;
  idle_program player;
  idle_program chat;
  lab_session lab;
  std::wstring profile;

  explicit keep_lab(const std::wstring& name)
      : folder(environment_path(L"QUARN_LAB_WORK") + L"\\" + name + L"-programs"),
        player(folder, L"player.exe"), chat(folder, L"chat.exe"), lab(L"keep.json", name),
        profile(environment_path(L"QUARN_LAB_WORK") + L"\\" + name + L"-profile.json") {
    const std::wstring processes = L"player=" + std::to_wstring(player.process_id()) + L";chat=" +
                                   std::to_wstring(chat.process_id());
    SetEnvironmentVariableW(L"QUARN_LAB_PROCESSES", processes.c_str());
  }
  ~keep_lab() {
    SetEnvironmentVariableW(L"QUARN_LAB_PROCESSES", nullptr);
    DeleteFileW(profile.c_str());
  }

  bool ready() const { return player.running() && chat.running(); }

  void run_ok(const std::vector<std::wstring>& arguments) const {
    const child_result result = lab.run(arguments);
    EXPECT_EQ(result.exit_code, exit_ok) << result.output;
    EXPECT_FALSE(result.pipe_held)
        << "another process holds the output of the run of " << utf8(arguments.back());
  }

  // Saves the profile, then moves the machine away from it: the chat closed, the headset and
  // the player elsewhere.
  // saved_volume: the levels in dB of the headset's volume part that the profile holds;
  // volume_line: its status line as they give it.
  void save_profile(std::vector<double>& saved_volume, std::string& volume_line) const {
    ASSERT_TRUE(lab.set_session_state("chat", "active"));
    const child_result shown = lab.run({L"$Headset", L"m35", L"#0=40", L"@chat=20", L"@chat=-"});
    ASSERT_EQ(shown.exit_code, exit_ok) << shown.output;
    const std::size_t at = shown.output.find("Control: Headset Earphone : ");
    ASSERT_NE(at, std::string::npos) << shown.output;
    volume_line = shown.output.substr(at, shown.output.find('\n', at) + 1 - at);
    const child_result report = lab.run({L"-j"});
    ASSERT_EQ(report.exit_code, exit_ok);
    ASSERT_TRUE(write_file_bytes(profile, report.output));
    saved_volume = lab.part_levels(headset_volume_part);
    ASSERT_FALSE(saved_volume.empty()) << lab.state();
    ASSERT_TRUE(lab.set_session_state("chat", "absent"));
    run_ok({L"$Headset", L"m90", L"#0=100"});
    run_ok({L"@player=45"});
  }

  nlohmann::json state() const {
    const nlohmann::json file = nlohmann::json::parse(lab.state(), nullptr, false);
    return file.is_object() ? file : nlohmann::json::object();
  }
  nlohmann::json entry(const char* section, const char* key) const {
    const nlohmann::json file = state();
    if (!file.contains(section) || !file[section].contains(key))
      return nlohmann::json::object();
    return file[section][key];
  }
  double level(const char* section, const char* key) const {
    return entry(section, key).value("level", -1.0);
  }
};

// What the first restore of the saved profile prints: the speakers are the default for every
// role in the profile, and the restore says so last.
std::string first_restore_of(const std::string& volume_line) {
  return crlf_lines({"Device: Speakers (Lab)", "Control: Speakers (Lab) : Volume =  80",
                     "Control: player.exe : Volume =  60", "Device: Headset Earphone (Lab)",
                     "Control: Headset Earphone (Lab) : Volume =  35"}) +
         volume_line + "Default: Speakers (Lab)\r\n";
}

TEST(lab_keep, keeps_the_profile_for_a_session_that_opens_and_a_headset_that_comes_back) {
  keep_lab k(L"keep_whole");
  ASSERT_TRUE(k.ready());
  std::vector<double> saved_volume;
  std::string volume_line;
  k.save_profile(saved_volume, volume_line);
  const std::string first_restore = first_restore_of(volume_line);
  k.lab.set_environment();
  console_child quarn(quarn_exe(), {L"-k", k.profile});
  ASSERT_TRUE(quarn.started()) << "error " << quarn.start_error();
  EXPECT_EQ(quarn.read_lines(lines_in(first_restore), line_bound_ms), first_restore);
  EXPECT_NEAR(k.level("devices", headset_id), 0.35, 0.005);
  EXPECT_NEAR(k.level("sessions", "player"), 0.6, 0.00001);

  // Another process changes the player: the keeper leaves it alone.
  k.run_ok({L"@player=90"});

  // The chat program opens its session: the profile's level and mute for it.
  ASSERT_TRUE(k.lab.set_session_state("chat", "active"));
  EXPECT_EQ(
      quarn.read_lines(2, line_bound_ms),
      crlf_lines({"Device: Headset Earphone (Lab)", "Control: chat.exe : Volume =  20 [Mute]"}));
  EXPECT_NEAR(k.level("sessions", "chat"), 0.2, 0.00001);
  EXPECT_EQ(k.entry("sessions", "chat").value("mute", false), true);

  // The headset is changed, unplugged and plugged in again: its master and its volume are back
  // at the profile's values, and the chat's session, back with it, at its own.
  k.run_ok({L"$Headset", L"m90", L"#0=100"});
  k.lab.set_device_state(headset_id, "unplugged");
  k.lab.set_device_state(headset_id, "active");
  EXPECT_EQ(quarn.read_lines(4, line_bound_ms),
            crlf_lines({"Device: Headset Earphone (Lab)",
                        "Control: Headset Earphone (Lab) : Volume =  35"}) +
                volume_line + "Control: chat.exe : Volume =  20 [Mute]\r\n");
  EXPECT_NEAR(k.level("devices", headset_id), 0.35, 0.005);
  EXPECT_EQ(k.lab.part_levels(headset_volume_part), saved_volume);
  // Left alone all along.
  EXPECT_NEAR(k.level("sessions", "player"), 0.9, 0.00001);

  // Ctrl+C ends it with 0 and nothing more.
  EXPECT_TRUE(quarn.send_ctrl_c()) << "error " << GetLastError();
  DWORD code = 1;
  EXPECT_TRUE(quarn.wait_exit(line_bound_ms, &code)) << "still running after Ctrl+C";
  EXPECT_EQ(code, exit_ok);
  EXPECT_EQ(quarn.read_rest(line_bound_ms), "");
  // The keeper and every other run released everything: four to save the profile, the
  // keeper, two changes.
  EXPECT_EQ(k.lab.ledger_problems(7), "");
}

TEST(lab_keep, a_program_that_closes_its_sound_and_opens_it_again_is_set_each_time) {
  keep_lab k(L"keep_reopen");
  ASSERT_TRUE(k.ready());
  std::vector<double> saved_volume;
  std::string volume_line;
  k.save_profile(saved_volume, volume_line);
  const std::string first_restore = first_restore_of(volume_line);
  k.lab.set_environment();
  console_child quarn(quarn_exe(), {L"-k", k.profile});
  ASSERT_TRUE(quarn.started()) << "error " << quarn.start_error();
  // After the default line, the chat's line comes after its device's.
  EXPECT_EQ(quarn.read_lines(lines_in(first_restore), line_bound_ms), first_restore);
  ASSERT_TRUE(k.lab.set_session_state("chat", "active"));
  EXPECT_EQ(
      quarn.read_lines(2, line_bound_ms),
      crlf_lines({"Device: Headset Earphone (Lab)", "Control: chat.exe : Volume =  20 [Mute]"}));
  EXPECT_NEAR(k.level("sessions", "chat"), 0.2, 0.00001);
  for (int again = 0; again < 2; ++again) {
    SCOPED_TRACE(again);
    // The call ends and a new one begins at the level the program asks for.
    ASSERT_TRUE(k.lab.set_session_state("chat", "absent"));
    ASSERT_TRUE(k.lab.set_session_state("chat", "active", 30000, 0.9));
    EXPECT_EQ(quarn.read_lines(1, line_bound_ms), "Control: chat.exe : Volume =  20 [Mute]\r\n");
    EXPECT_NEAR(k.level("sessions", "chat"), 0.2, 0.00001);
  }
  EXPECT_TRUE(quarn.send_ctrl_c()) << "error " << GetLastError();
  DWORD code = 1;
  EXPECT_TRUE(quarn.wait_exit(line_bound_ms, &code)) << "still running after Ctrl+C";
  EXPECT_EQ(code, exit_ok);
  EXPECT_EQ(quarn.read_rest(line_bound_ms), "");
  // Four runs saved the profile, then the keeper.
  EXPECT_EQ(k.lab.ledger_problems(5), "");
}

// Speakers with the sessions of one program, chat.exe: its first process, a second one from a
// folder whose name holds the identifier's mark ("100%best"), and a hundred sessions more of the
// first, none of them open yet but the first.
struct crowd_lab {
  static constexpr int crowd = 100;
  std::wstring work = environment_path(L"QUARN_LAB_WORK");
  idle_program chat{work + L"\\crowd-programs", L"chat.exe"};
  idle_program second{work + L"\\crowd-100%best", L"chat.exe"};
  std::wstring setup = work + L"\\keep_crowd.json";
  std::wstring profile = work + L"\\keep_crowd-profile.json";
  bool written = false;

  crowd_lab() {
    const std::wstring processes = L"chat=" + std::to_wstring(chat.process_id()) + L";second=" +
                                   std::to_wstring(second.process_id());
    SetEnvironmentVariableW(L"QUARN_LAB_PROCESSES", processes.c_str());
    nlohmann::json sessions = nlohmann::json::array(
        {{{"name", "chat"}, {"device", "Speakers (Lab)"}, {"process", "chat"}, {"level", 0.2}},
         {{"name", "second"},
          {"device", "Speakers (Lab)"},
          {"process", "second"},
          {"state", "absent"}}});
    for (int i = 0; i < crowd; ++i)
      sessions.push_back({{"name", "crowd" + std::to_string(i)},
                          {"device", "Speakers (Lab)"},
                          {"process", "chat"},
                          {"state", "absent"}});
    const nlohmann::json document = {
        {"description", "One program's sessions: written by lab_keep_test.cpp."},
        {"devices", nlohmann::json::array({{{"name", "Speakers (Lab)"},
                                            {"flow", "render"},
                                            {"id", "{0.0.0.00000000}.{6c616204-0000-4000-8000-"
                                                   "000000000001}"}}})},
        {"sessions", sessions}};
    written = write_file_bytes(setup, document.dump(2) + "\n");
  }
  ~crowd_lab() {
    SetEnvironmentVariableW(L"QUARN_LAB_PROCESSES", nullptr);
    DeleteFileW(setup.c_str());
    DeleteFileW(profile.c_str());
  }
};

TEST(lab_keep, every_session_of_a_program_of_the_profile_gets_its_level) {
  crowd_lab c;
  ASSERT_TRUE(c.written);
  ASSERT_TRUE(c.chat.running() && c.second.running());
  lab_session lab(c.setup, L"keep_crowd");
  const child_result report = lab.run({L"-j"});
  ASSERT_EQ(report.exit_code, exit_ok) << report.output;
  ASSERT_TRUE(write_file_bytes(c.profile, report.output));
  lab.set_environment();
  console_child quarn(quarn_exe(), {L"-k", c.profile});
  ASSERT_TRUE(quarn.started()) << "error " << quarn.start_error();
  const std::string chat_line = "Control: chat.exe : Volume =  20\r\n";
  EXPECT_EQ(quarn.read_lines(3, line_bound_ms),
            "Device: Speakers (Lab)\r\nControl: Speakers (Lab) : Volume =  100\r\n" + chat_line);
  // A second process of the program: the name holds the folder's mark, and the level is the
  // program's.
  ASSERT_TRUE(lab.set_session_state("second", "active"));
  EXPECT_EQ(quarn.read_lines(1, line_bound_ms), chat_line);
  // A hundred more sessions of the first: each at the program's level, one line each.
  for (int i = 0; i < crowd_lab::crowd; ++i)
    ASSERT_TRUE(lab.set_session_state("crowd" + std::to_string(i), "active"));
  std::string lines;
  for (int i = 0; i < crowd_lab::crowd; ++i)
    lines += quarn.read_lines(1, line_bound_ms);
  std::string expected;
  for (int i = 0; i < crowd_lab::crowd; ++i)
    expected += chat_line;
  EXPECT_EQ(lines, expected);
  const nlohmann::json state = nlohmann::json::parse(lab.state(), nullptr, false);
  ASSERT_TRUE(state.is_object()) << lab.state();
  EXPECT_NEAR(state["sessions"]["second"].value("level", -1.0), 0.2, 0.00001);
  for (int i = 0; i < crowd_lab::crowd; ++i)
    EXPECT_NEAR(state["sessions"]["crowd" + std::to_string(i)].value("level", -1.0), 0.2, 0.00001)
        << i;
  EXPECT_TRUE(quarn.send_ctrl_c()) << "error " << GetLastError();
  DWORD code = 1;
  EXPECT_TRUE(quarn.wait_exit(line_bound_ms, &code)) << "still running after Ctrl+C";
  EXPECT_EQ(code, exit_ok);
  EXPECT_EQ(quarn.read_rest(line_bound_ms), "");
  EXPECT_EQ(lab.ledger_problems(2), "");
}

// The device the lab's state holds as the default playback device for the console role; the
// setup's (the speakers) where the state names none.
std::string console_default(const lab_session& lab) {
  const nlohmann::json state = nlohmann::json::parse(lab.state(), nullptr, false);
  if (state.is_object() && state.contains("defaults") &&
      state["defaults"].contains("render.console"))
    return state["defaults"]["render.console"].get<std::string>();
  return "speakers";
}

TEST(lab_keep, a_headset_preferred_over_the_speakers_is_the_default_while_it_is_there) {
  const char* const speakers_id = "{0.0.0.00000000}.{6c616203-0000-4000-8000-000000000001}";
  SetEnvironmentVariableW(L"QUARN_LAB_PROCESSES", L"player=0;chat=0");
  lab_session lab(L"keep.json", L"keep_priority");
  const std::wstring profile = lab.state_path() + L".profile.json";
  // Both claim the console role: the headset first.
  ASSERT_TRUE(write_file_bytes(profile, R"({"devices": [
  {"name": "Headset", "flow": "playback", "default": ["console"]},
  {"name": "Speakers", "flow": "playback", "default": ["console"]}
]})"));
  lab.set_environment();
  console_child quarn(quarn_exe(), {L"-k", profile});
  ASSERT_TRUE(quarn.started()) << "error " << quarn.start_error();
  EXPECT_EQ(quarn.read_lines(3, line_bound_ms),
            crlf_lines({"Device: Headset Earphone (Lab)", "Device: Speakers (Lab)",
                        "Default: Headset Earphone (Lab)"}));
  EXPECT_EQ(console_default(lab), headset_id);

  // Unplugged: the speakers, next in the list, take the role.
  lab.set_device_state(headset_id, "unplugged");
  EXPECT_EQ(quarn.read_lines(1, line_bound_ms), "Default: Speakers (Lab)\r\n");
  EXPECT_EQ(console_default(lab), speakers_id);
  // Plugged in again: the headset takes it back.
  lab.set_device_state(headset_id, "active");
  EXPECT_EQ(quarn.read_lines(2, line_bound_ms),
            crlf_lines({"Device: Headset Earphone (Lab)", "Default: Headset Earphone (Lab)"}));
  EXPECT_EQ(console_default(lab), headset_id);

  EXPECT_TRUE(quarn.send_ctrl_c()) << "error " << GetLastError();
  DWORD code = 1;
  EXPECT_TRUE(quarn.wait_exit(line_bound_ms, &code)) << "still running after Ctrl+C";
  EXPECT_EQ(code, exit_ok);
  EXPECT_EQ(quarn.read_rest(line_bound_ms), "");
  EXPECT_EQ(lab.ledger_problems(1), "");
  SetEnvironmentVariableW(L"QUARN_LAB_PROCESSES", nullptr);
  DeleteFileW(profile.c_str());
}

TEST(lab_keep, a_restore_gives_each_role_to_the_first_device_of_the_list_that_is_there) {
  const char* const speakers_id = "{0.0.0.00000000}.{6c616203-0000-4000-8000-000000000001}";
  SetEnvironmentVariableW(L"QUARN_LAB_PROCESSES", L"player=0;chat=0");
  const std::string list = R"({"devices": [
  {"name": "Headset", "flow": "playback", "default": ["console", "communications"]},
  {"name": "Speakers", "flow": "playback", "default": ["console", "multimedia"]}
]})";
  // Both there: the headset takes what it claims, the speakers the role left to them.
  const lab_session both(L"keep.json", L"restore_priority_both");
  const std::wstring profile = both.state_path() + L".profile.json";
  ASSERT_TRUE(write_file_bytes(profile, list));
  const child_result first = both.run({L"-r", profile});
  EXPECT_EQ(first.exit_code, exit_ok) << first.output;
  EXPECT_EQ(first.output,
            crlf_lines({"Device: Headset Earphone (Lab)", "Device: Speakers (Lab)",
                        "Default: Headset Earphone (Lab)", "Default: Speakers (Lab)"}));
  EXPECT_EQ(console_default(both), headset_id);
  const nlohmann::json state = nlohmann::json::parse(both.state(), nullptr, false);
  ASSERT_TRUE(state.is_object()) << both.state();
  EXPECT_EQ(state["defaults"].value("render.communications", ""), headset_id);
  EXPECT_EQ(state["defaults"].value("render.multimedia", ""), speakers_id);
  // The headset unplugged: the speakers take the console role too; the headset is named as not
  // found.
  const lab_session alone(L"keep.json", L"restore_priority_alone");
  alone.set_device_state(headset_id, "unplugged");
  const child_result second = alone.run_with_input({L"-r", profile});
  EXPECT_EQ(second.exit_code, 40006u) << second.output;
  EXPECT_EQ(second.errors, "Not found, not restored: $\"Headset\"\r\n");
  EXPECT_EQ(second.output, crlf_lines({"Device: Speakers (Lab)", "Default: Speakers (Lab)"}) +
                               "Device control failed.");
  EXPECT_EQ(console_default(alone), speakers_id);
  SetEnvironmentVariableW(L"QUARN_LAB_PROCESSES", nullptr);
  DeleteFileW(profile.c_str());
}

TEST(lab_keep, a_first_restore_that_reaches_nothing_ends_with_40006_as_the_restore) {
  keep_lab k(L"keep_unreachable");
  ASSERT_TRUE(k.ready());
  std::vector<double> saved_volume;
  std::string volume_line;
  k.save_profile(saved_volume, volume_line);
  const std::string before = k.lab.state();
  k.lab.set_faults(R"([{"object": "*", "method": "*", "after": 1}])");
  const child_result restored = k.lab.run({L"-r", k.profile});
  const child_result kept = k.lab.run({L"-k", k.profile});
  k.lab.set_faults("");
  EXPECT_EQ(restored.exit_code, 40006u) << restored.output;
  // Ended by itself: a keeper that waited would be ended by the run's bound and fail here.
  EXPECT_FALSE(kept.timed_out);
  EXPECT_EQ(kept.exit_code, 40006u) << kept.output;
  EXPECT_EQ(kept.output, restored.output);
  EXPECT_EQ(k.lab.state(), before);
}

} // namespace
