// Profiles against the lab: a report saved with -j and restored with -r puts every setup back
// as it was, after any changes the commands make; a profile of another machine restores what
// the two share and names the rest; a document that is no report changes nothing.
#include "tests/lab/e2e/lab_run.h"
#include "tests/support/test_text.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using nlohmann::ordered_json;

// The lab's state without its count of changes, which every run moves.
ordered_json state_of(const lab_session& lab) {
  const std::string text = lab.state();
  ordered_json state = ordered_json::parse(text.empty() ? "{}" : text);
  state.erase("changes");
  return state;
}

// The commands that change what a report holds, each with random values: levels, balances
// and mutes of masters and numbered controls, programs' sessions, default roles.
std::vector<std::vector<std::wstring>> random_commands(const ordered_json& report, size_t count,
                                                       std::mt19937& random) {
  std::vector<std::vector<std::wstring>> kinds;
  for (const ordered_json& device : report["devices"]) {
    const std::wstring select = L"$\"" + from_utf8(device["id"].get<std::string>()) + L"\"";
    if (!device["master"].is_null()) {
      kinds.push_back({select, L"m%"});
      kinds.push_back({select, L"m!"});
    }
    for (const ordered_json& control : device["controls"]) {
      const std::wstring number = std::to_wstring(control["number"].get<int>());
      kinds.push_back({select, L"#" + number + L"=%"});
      if (control["channels"] == 2)
        kinds.push_back({select, L"b~", L"#" + number + L"=%"});
      if (!control["mute"].is_null())
        kinds.push_back({select, L"#" + number + L"=!"});
    }
    if (device["sessions"].is_array()) {
      for (const ordered_json& session : device["sessions"]) {
        const std::wstring name = L"@\"" + from_utf8(session["name"].get<std::string>()) + L"\"=";
        kinds.push_back({select, name + L"%"});
        kinds.push_back({select, name + L"!"});
      }
    }
    for (const wchar_t* roles : {L"*", L"*0", L"*1", L"*2"})
      kinds.push_back({select, roles});
  }
  std::vector<std::vector<std::wstring>> commands;
  if (kinds.empty())
    return commands;
  std::uniform_int_distribution<size_t> pick(0, kinds.size() - 1);
  std::uniform_int_distribution<int> percent(0, 100);
  std::uniform_int_distribution<int> balance(-100, 100);
  for (size_t i = 0; i < count; ++i) {
    std::vector<std::wstring> command = kinds[pick(random)];
    for (std::wstring& argument : command) {
      if (argument.back() == L'%')
        argument = argument.substr(0, argument.size() - 1) + std::to_wstring(percent(random));
      else if (argument == L"b~")
        argument = L"b" + std::to_wstring(balance(random));
    }
    commands.push_back(command);
  }
  return commands;
}

std::wstring write_profile(const lab_session& lab, const std::string& report) {
  const std::wstring path = lab.state_path() + L".profile.json";
  EXPECT_TRUE(write_file_bytes(path, report));
  return path;
}

// Where -r reads its profile: the file it names, standard input redirected from the file
// (`quarn -r - < FILE`), or standard input from a pipe (`type FILE | quarn -r -`).
enum class profile_source { file, redirected, pipe };

// One setup, restored from the source.
void expect_restored(const std::wstring& setup, profile_source source, unsigned seed) {
  const std::wstring stem = setup.substr(0, setup.find(L'.'));
  const wchar_t* const suffixes[] = {L"", L"-stdin", L"-pipe"};
  const lab_session lab(setup, L"profile-" + stem + suffixes[static_cast<int>(source)]);
  const child_result first = lab.run({L"-j"});
  ASSERT_EQ(first.exit_code, 0u) << first.output;
  const std::wstring profile = write_profile(lab, first.output);
  // A restore of the fresh machine writes every entry that the commands below can change,
  // so that the states compare entry by entry; it changes no level.
  ASSERT_EQ(lab.run({L"-r", profile}).exit_code, 0u);
  ASSERT_EQ(lab.run({L"-j"}).output, first.output);
  const ordered_json saved_state = state_of(lab);

  std::mt19937 random(seed);
  const ordered_json report = ordered_json::parse(first.output);
  const auto commands = random_commands(report, 50, random);
  for (size_t at = 0; at < commands.size(); at += 16) {
    const size_t n = std::min<size_t>(16, commands.size() - at);
    lab.run_parallel({commands.begin() + at, commands.begin() + at + n});
  }
  if (!commands.empty()) {
    EXPECT_NE(lab.run({L"-j"}).output, first.output) << "the commands changed nothing";
  }

  lab.clear_ledger();
  const child_result restored =
      source == profile_source::pipe         ? lab.run_with_piped_input({L"-r", L"-"}, profile)
      : source == profile_source::redirected ? lab.run_with_input({L"-r", L"-"}, profile)
                                             : lab.run_with_input({L"-r", profile});
  EXPECT_EQ(restored.exit_code, 0u) << restored.output << restored.errors;
  EXPECT_EQ(restored.errors, "");
  EXPECT_EQ(lab.ledger_problems(), "");
  // Each device's line, then the lines of what was set on it.
  for (const ordered_json& device : report["devices"])
    EXPECT_NE(restored.output.find("Device: " + device["name"].get<std::string>() + "\r\n"),
              std::string::npos)
        << restored.output;
  EXPECT_EQ(lab.run({L"-j"}).output, first.output);
  EXPECT_EQ(state_of(lab), saved_state);
  DeleteFileW(profile.c_str());
}

TEST(lab_profile,
     restores_every_setup_after_random_commands_from_a_file_standard_input_and_a_pipe) {
  const std::vector<std::wstring> setups = setup_files();
  ASSERT_GE(setups.size(), 5u);
  SetEnvironmentVariableW(L"QUARN_LAB_PROCESSES", L"player=0;paint=0;chat=0");
  unsigned seed = 23;
  for (const std::wstring& setup : setups) {
    for (const profile_source source :
         {profile_source::file, profile_source::redirected, profile_source::pipe}) {
      const char* const named[] = {" from a file", " from standard input", " from a pipe"};
      SCOPED_TRACE(std::string(setup.begin(), setup.end()) + named[static_cast<int>(source)]);
      expect_restored(setup, source, ++seed);
    }
  }
  SetEnvironmentVariableW(L"QUARN_LAB_PROCESSES", nullptr);
}

TEST(lab_profile, a_profile_of_another_machine_restores_the_devices_they_share_by_name) {
  SetEnvironmentVariableW(L"QUARN_LAB_PROCESSES", L"player=0;paint=0;chat=0");
  const lab_session desk(L"desktop.json", L"profile-desk");
  ASSERT_EQ(desk.run({L"$\"Speakers (Lab)\"", L"m37-"}).exit_code, 0u);
  ASSERT_EQ(desk.run({L"$\"Headphones (Lab)\"", L"m64"}).exit_code, 0u);
  const std::wstring profile = write_profile(desk, desk.run({L"-j"}).output);

  // The same names, other ids, no numbered controls, sessions the desk has none of.
  const lab_session other(L"sessions.json", L"profile-other");
  const child_result restored = other.run_with_input({L"-r", profile});
  EXPECT_EQ(restored.exit_code, 40006u);
  EXPECT_EQ(restored.errors, crlf_lines({
                                 "Not found, not restored: $\"Speakers (Lab)\" #\"Speakers\"",
                                 "Not found, not restored: $\"Speakers (Lab)\" #\"\"",
                                 "Not found, not restored: $\"Speakers (Lab)\" #\"Line In\"",
                                 "Not found, not restored: $\"Speakers (Lab)\" #\"CD In\"",
                                 "Not found, not restored: $\"Speakers (Lab)\" #\"Mic In\"",
                                 "Not found, not restored: $\"Headphones (Lab)\" #\"Headphones\"",
                                 "Not found, not restored: $\"Digital Output (Lab)\"",
                                 "Not found, not restored: $\"Microphone (Lab)\" #\"Mic In\"",
                                 "Not found, not restored: $\"Line In (Lab)\"",
                             }));
  EXPECT_NE(restored.output.find("Control: Speakers (Lab) : Volume =  37 [Mute]\r\n"),
            std::string::npos)
      << restored.output;
  EXPECT_NE(restored.output.find("Control: Headphones (Lab) : Volume =  64\r\n"), std::string::npos)
      << restored.output;
  EXPECT_EQ(restored.output.substr(restored.output.size() - 22), "Device control failed.");
  const ordered_json report = ordered_json::parse(other.run({L"-j"}).output);
  EXPECT_EQ(report["devices"][0]["master"]["volume"], 37);
  EXPECT_EQ(report["devices"][0]["master"]["mute"], true);
  EXPECT_EQ(report["devices"][1]["master"]["volume"], 64);
  // Its sessions were in no profile and keep their levels.
  EXPECT_EQ(report["devices"][0]["sessions"][1]["volume"], 80);
  DeleteFileW(profile.c_str());
  SetEnvironmentVariableW(L"QUARN_LAB_PROCESSES", nullptr);
}

TEST(lab_profile, a_document_that_is_no_report_changes_nothing) {
  const lab_session lab(L"desktop.json", L"profile-bad");
  const std::string good = lab.run({L"-j"}).output;
  // A state of its own, so that any write would show.
  ASSERT_EQ(lab.run({L"m33"}).exit_code, 0u);
  const std::string before = lab.state();

  ordered_json wrong = ordered_json::parse(good);
  wrong["devices"][1]["controls"][0]["db"][1] = "loud";
  const struct {
    const char* what;
    std::string text;
    const char* message;
  } cases[] = {
      {"not JSON", "volume 50\r\n", "Not a report: line 1, column 1\r\n"},
      {"truncated", good.substr(0, good.find("\"Headphones\"")), nullptr},
      {"a wrong type on the second device", wrong.dump(1), nullptr},
      {"10 MB of nesting under a key of a later version",
       "{\"devices\": [], \"later\": " + std::string(10 << 20, '['), nullptr},
  };
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad.what);
    const std::wstring path = write_profile(lab, bad.text);
    const child_result result = lab.run_with_input({L"-r", path});
    EXPECT_EQ(result.exit_code, 40005u);
    EXPECT_EQ(result.output, "parameter error.");
    EXPECT_EQ(result.errors.rfind("Not a report: line ", 0), 0u) << result.errors;
    if (bad.message) {
      EXPECT_EQ(result.errors, bad.message);
    }
    EXPECT_EQ(lab.state(), before);
    DeleteFileW(path.c_str());
  }

  const std::wstring nowhere = lab.state_path() + L".missing\\profile.json";
  const child_result unreadable = lab.run_with_input({L"-r", nowhere});
  EXPECT_EQ(unreadable.exit_code, 40006u);
  EXPECT_EQ(unreadable.output, "Device control failed.");
  std::string shown(nowhere.begin(), nowhere.end());
  EXPECT_EQ(unreadable.errors, "Cannot read the file: " + shown + "\r\n");
  EXPECT_EQ(lab.state(), before);
}

TEST(lab_profile, a_profile_written_by_hand_sets_what_it_names_and_nothing_else) {
  const char* const headphones_id = "{0.0.0.00000000}.{6c616201-0000-4000-8000-000000000002}";
  const lab_session lab(L"desktop.json", L"profile-by-hand");
  // A restore of the whole machine first writes every entry of the state file, so that the
  // states before and after compare entry by entry.
  const child_result report = lab.run({L"-j"});
  ASSERT_EQ(report.exit_code, 0u);
  const std::wstring whole = write_profile(lab, report.output);
  ASSERT_EQ(lab.run({L"-r", whole}).exit_code, 0u);
  DeleteFileW(whole.c_str());
  ordered_json before = state_of(lab);
  ASSERT_TRUE(before["devices"].contains(headphones_id)) << before.dump(1);

  const std::wstring profile = write_profile(
      lab, "{\"devices\": [{\"name\": \"Headphones\", \"master\": {\"volume\": 33}}]}");
  lab.clear_ledger();
  const child_result restored = lab.run_with_input({L"-r", profile});
  DeleteFileW(profile.c_str());
  EXPECT_EQ(restored.exit_code, 0u) << restored.errors;
  EXPECT_EQ(restored.errors, "");
  EXPECT_EQ(restored.output,
            "Device: Headphones (Lab)\r\nControl: Headphones (Lab) : Volume =  33\r\n");
  EXPECT_EQ(lab.ledger_problems(), "");

  // The same lab set by the command: the headphones' entry is what the command leaves.
  const lab_session command(L"desktop.json", L"profile-by-hand-command");
  ASSERT_EQ(command.run({L"-r", write_profile(command, report.output)}).exit_code, 0u);
  ASSERT_EQ(command.run({L"$\"Headphones (Lab)\"", L"m33"}).exit_code, 0u);
  ordered_json after = state_of(lab);
  EXPECT_EQ(after["devices"][headphones_id], state_of(command)["devices"][headphones_id]);
  EXPECT_NE(after["devices"][headphones_id], before["devices"][headphones_id]);
  // Nothing else moved.
  after["devices"].erase(headphones_id);
  before["devices"].erase(headphones_id);
  EXPECT_EQ(after, before);
}

} // namespace
