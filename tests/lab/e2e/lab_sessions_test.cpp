// Programs' audio sessions through the real quarn.exe against the lab: the sessions of
// setups/sessions.json belong to idle processes that each test starts (suspended copies of this
// program named player.exe, paint.exe and chat.exe), so quarn finds their names as on Windows.
#include "tests/lab/e2e/lab_run.h"
#include "tests/support/idle_program.h"
#include "tests/support/test_text.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr DWORD exit_ok = 0;
constexpr DWORD exit_parameter_error = 40005;
constexpr DWORD exit_device_control_failed = 40006;

const char* const speakers_line = "Device: Speakers (Lab)\r\n";

// The three programs and a lab of their own; QUARN_LAB_PROCESSES tells the lab their ids.
struct session_lab {
  std::wstring folder;
  idle_program player;
  idle_program paint;
  idle_program chat;
  lab_session lab;

  explicit session_lab(const std::wstring& name, const wchar_t* setup = L"sessions.json")
      : folder(environment_path(L"QUARN_LAB_WORK") + L"\\" + name + L"-programs"),
        player(folder, L"player.exe"), paint(folder, L"paint.exe"), chat(folder, L"chat.exe"),
        lab(setup, name) {
    const std::wstring processes = L"player=" + std::to_wstring(player.process_id()) + L";paint=" +
                                   std::to_wstring(paint.process_id()) + L";chat=" +
                                   std::to_wstring(chat.process_id());
    SetEnvironmentVariableW(L"QUARN_LAB_PROCESSES", processes.c_str());
  }
  ~session_lab() { SetEnvironmentVariableW(L"QUARN_LAB_PROCESSES", nullptr); }

  bool ready() const { return player.running() && paint.running() && chat.running(); }

  // Output and exit code of one run; the run must start.
  child_result run(const std::vector<std::wstring>& arguments) const {
    const child_result result = lab.run(arguments);
    EXPECT_TRUE(result.started) << "CreateProcessW failed, error " << result.start_error;
    return result;
  }

  // One session's entry of the state file; null before its first change.
  nlohmann::json saved(const char* session) const {
    const nlohmann::json state = nlohmann::json::parse(lab.state(), nullptr, false);
    if (!state.is_object() || !state.contains("sessions") || !state["sessions"].contains(session))
      return nullptr;
    return state["sessions"][session];
  }

  // A change of the lasting state between runs, as the audio service would make it.
  void save(const nlohmann::json& sessions) const {
    nlohmann::json state = nlohmann::json::parse(lab.state(), nullptr, false);
    if (!state.is_object())
      state = nlohmann::json::object();
    for (const auto& entry : sessions.items()) {
      nlohmann::json& saved = state["sessions"][entry.key()];
      if (!saved.is_object())
        saved = nlohmann::json::object();
      saved.update(entry.value());
    }
    write_file_bytes(lab.state_path(), state.dump(2) + "\n");
  }
};

std::string id_of(const idle_program& program) {
  return std::to_string(program.process_id());
}

TEST(lab_sessions, a_value_then_a_step_reach_both_streams_of_the_player_and_last) {
  const session_lab s(L"sessions_step");
  ASSERT_TRUE(s.ready());
  child_result result = s.run({L"@player=30"});
  EXPECT_EQ(result.output, std::string(speakers_line) + "Control: player.exe : Volume =  30\r\n");
  EXPECT_EQ(result.exit_code, exit_ok);
  result = s.run({L"@player=+5"});
  EXPECT_EQ(result.output, std::string(speakers_line) + "Control: player.exe : Volume =  35\r\n");
  for (const char* stream : {"player", "player-video"}) {
    const nlohmann::json saved = s.saved(stream);
    ASSERT_TRUE(saved.is_object()) << stream << ": " << s.lab.state();
    EXPECT_NEAR(saved["level"].get<double>(), 0.35, 0.00001) << stream;
  }
  EXPECT_TRUE(s.saved("paint").is_null()) << s.lab.state();
  EXPECT_EQ(s.lab.ledger_problems(2), "");
}

TEST(lab_sessions, the_file_name_in_capitals_mutes_every_stream_of_the_program) {
  const session_lab s(L"sessions_mute");
  ASSERT_TRUE(s.ready());
  const child_result result = s.run({L"@PLAYER.EXE=-"});
  // The louder stream (60 % and 40 %) is the control's volume.
  EXPECT_EQ(result.output,
            std::string(speakers_line) + "Control: player.exe : Volume =  60 [Mute]\r\n");
  EXPECT_EQ(result.exit_code, exit_ok);
  for (const char* stream : {"player", "player-video"}) {
    const nlohmann::json saved = s.saved(stream);
    ASSERT_TRUE(saved.is_object()) << stream << ": " << s.lab.state();
    EXPECT_EQ(saved["mute"], true) << stream;
  }
  EXPECT_EQ(s.lab.ledger_problems(), "");
}

TEST(lab_sessions, a_prefix_of_two_programs_takes_the_first_listed) {
  const session_lab s(L"sessions_prefix");
  ASSERT_TRUE(s.ready());
  const child_result result = s.run({L"@p=20"});
  EXPECT_EQ(result.output, std::string(speakers_line) + "Control: paint.exe : Volume =  20\r\n");
  EXPECT_TRUE(s.saved("player").is_null()) << s.lab.state();
  EXPECT_TRUE(s.saved("player-video").is_null()) << s.lab.state();
  EXPECT_EQ(s.lab.ledger_problems(), "");
}

TEST(lab_sessions, an_unknown_program_and_a_missing_equals_sign_fail_after_the_device_line) {
  const session_lab s(L"sessions_failures");
  ASSERT_TRUE(s.ready());
  child_result result = s.run({L"@nosuch=5"});
  EXPECT_EQ(result.output, std::string(speakers_line) + "Device control failed.");
  EXPECT_EQ(result.exit_code, exit_device_control_failed);
  result = s.run({L"@player"});
  EXPECT_EQ(result.output, std::string(speakers_line) + "parameter error.");
  EXPECT_EQ(result.exit_code, exit_parameter_error);
  EXPECT_EQ(s.lab.state(), "");
  EXPECT_EQ(s.lab.ledger_problems(2), "");
}

// The page as it stands when the setup is fresh, with the processes' ids.
std::string fresh_page(const session_lab& s) {
  const std::string player = "    [" + id_of(s.player) + "] player.exe : Volume = ";
  return crlf_lines({"========================================", "Speakers (Lab)",
                     "    [0] System Sounds : Volume =  50"}) +
         "    [" + id_of(s.paint) + "] paint.exe : Volume =  80\r\n" + player + " 60\r\n" + player +
         " 40\r\n" +
         crlf_lines({"", "========================================", "Headphones (Lab)"}) +
         "    [" + id_of(s.chat) + "] chat.exe : Volume =  100 [Mute]\r\n" +
         crlf_lines({"    [0] Old Game : Volume =  25", "",
                     "========================================", "Microphone (Lab)", ""});
}

TEST(lab_sessions, the_page_lists_every_live_session_byte_for_byte) {
  const session_lab s(L"sessions_page");
  ASSERT_TRUE(s.ready());
  const child_result result = s.run({L"-a"});
  EXPECT_EQ(result.output, fresh_page(s));
  EXPECT_EQ(result.exit_code, exit_ok);
  EXPECT_EQ(s.lab.ledger_problems(), "");
}

TEST(lab_sessions, a_session_that_expires_between_runs_is_skipped) {
  const session_lab s(L"sessions_expired");
  ASSERT_TRUE(s.ready());
  s.run({L"@player=30"});
  s.save({{"player-video", {{"state", "expired"}}}});
  const child_result result = s.run({L"@player=50"});
  EXPECT_EQ(result.output, std::string(speakers_line) + "Control: player.exe : Volume =  50\r\n");
  EXPECT_NEAR(s.saved("player")["level"].get<double>(), 0.5, 0.00001) << s.lab.state();
  EXPECT_NEAR(s.saved("player-video")["level"].get<double>(), 0.3, 0.00001) << s.lab.state();
  const child_result page = s.run({L"-a"});
  EXPECT_EQ(page.output.find("Volume =  30"), std::string::npos) << page.output;
  EXPECT_NE(page.output.find("[" + id_of(s.player) + "] player.exe : Volume =  50\r\n"),
            std::string::npos)
      << page.output;
  EXPECT_EQ(s.lab.ledger_problems(3), "");
}

// The lab builds a session's identifier from the image of its process when a run starts, so
// that a program which ended before leaves an identifier without a program.
TEST(lab_sessions, a_program_that_ended_before_the_run_goes_by_its_display_name) {
  session_lab s(L"sessions_ended");
  ASSERT_TRUE(s.ready());
  const std::string chat = "    [" + id_of(s.chat) + "] chat.exe : ";
  s.chat.end();
  child_result result = s.run({L"-a"});
  std::string expected = fresh_page(s);
  ASSERT_NE(expected.find(chat), std::string::npos);
  expected.replace(expected.find(chat), chat.size(), "    [0] Chat App : ");
  EXPECT_EQ(result.output, expected);
  result = s.run({L"$Headphones", L"@\"Chat App\"=+"});
  EXPECT_EQ(result.output, "Device: Headphones (Lab)\r\nControl: Chat App : Volume =  100\r\n");
  EXPECT_EQ(result.exit_code, exit_ok);
  result = s.run({L"$Head", L"@old=10"});
  EXPECT_EQ(result.output, "Device: Headphones (Lab)\r\nControl: Old Game : Volume =  10\r\n");
  EXPECT_EQ(s.saved("chat")["mute"], false) << s.lab.state();
  EXPECT_EQ(s.lab.ledger_problems(3), "");
}

// ---- sessions whose identifier names their program (setups/reused_ids.json)

const char* const headset_line = "Device: Headset (Lab)\r\n";

TEST(lab_sessions, a_session_goes_by_the_program_its_identifier_names_not_by_its_process_id) {
  const session_lab s(L"reused_ids_page", L"reused_ids.json");
  ASSERT_TRUE(s.ready());
  const child_result result = s.run({L"-a"});
  // The racing game's process id is now the chat program's; the service's cannot be opened.
  EXPECT_EQ(
      result.output,
      crlf_lines({"========================================", "Headset (Lab)"}) + "    [" +
          id_of(s.chat) + "] chat.exe : Volume =  100\r\n" +
          crlf_lines({"    [0] racer.exe : Volume =  70", "    [0] oldgame.exe : Volume =  25",
                      "    [0] svchost.exe : Volume =  50", ""}));
  EXPECT_EQ(result.exit_code, exit_ok);
  EXPECT_EQ(s.lab.ledger_problems(), "");
}

TEST(lab_sessions, a_program_reaches_its_own_sessions_and_no_other_of_its_process_id) {
  const session_lab s(L"reused_ids_values", L"reused_ids.json");
  ASSERT_TRUE(s.ready());
  const struct {
    const wchar_t* argument;
    const char* status;
    const char* changed;
  } cases[] = {
      {L"@chat=30", "Control: chat.exe : Volume =  30\r\n", "chat"},
      {L"@racer=40", "Control: racer.exe : Volume =  40\r\n", "racer"},
      {L"@OLDGAME.EXE=10", "Control: oldgame.exe : Volume =  10\r\n", "old-game"},
      {L"@svc=-", "Control: svchost.exe : Volume =  50 [Mute]\r\n", "service"},
  };
  std::vector<std::string> changed;
  for (const auto& c : cases) {
    const child_result result = s.run({c.argument});
    EXPECT_EQ(result.output, std::string(headset_line) + c.status) << ascii(c.argument);
    EXPECT_EQ(result.exit_code, exit_ok) << ascii(c.argument);
    changed.push_back(c.changed);
    // Each run changed its own session; those not named yet are as the setup has them.
    for (const char* session : {"chat", "racer", "old-game", "service"}) {
      const bool named = std::find(changed.begin(), changed.end(), session) != changed.end();
      EXPECT_EQ(s.saved(session).is_null(), !named) << ascii(c.argument) << " " << session;
    }
  }
  EXPECT_NEAR(s.saved("chat")["level"].get<double>(), 0.3, 0.00001) << s.lab.state();
  EXPECT_NEAR(s.saved("racer")["level"].get<double>(), 0.4, 0.00001) << s.lab.state();
  EXPECT_EQ(s.saved("service")["mute"], true) << s.lab.state();
  EXPECT_EQ(s.lab.ledger_problems(4), "");
}

} // namespace
