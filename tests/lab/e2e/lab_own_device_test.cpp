// A program's own device through the real quarn.exe against the lab's audio policy factory:
// the sessions of setups/own_device.json belong to idle processes that each test starts
// (suspended copies of this program named player.exe and chat.exe), so that the factory keys
// each choice by the program's image, as Windows does, and quarn finds the programs by name.
#include "tests/lab/e2e/lab_run.h"
#include "tests/lab/lab_roles.h"
#include "tests/support/idle_program.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr DWORD exit_ok = 0;
constexpr DWORD exit_parameter_error = 40005;
constexpr DWORD exit_device_control_failed = 40006;

const std::string headset_id = "{0.0.0.00000000}.{6c616202-0000-4000-8000-0000000000a2}";
const std::string headset_microphone_id = "{0.0.1.00000000}.{6c616202-0000-4000-8000-0000000000a4}";
using lab::role_names;

struct own_device_lab {
  std::wstring folder;
  idle_program player;
  idle_program chat;
  lab_session lab;

  explicit own_device_lab(const std::wstring& name, const std::wstring& setup = L"own_device.json")
      : folder(environment_path(L"QUARN_LAB_WORK") + L"\\" + name + L"-programs"),
        player(folder, L"player.exe"), chat(folder, L"chat.exe"), lab(setup, name) {
    const std::wstring processes = L"player=" + std::to_wstring(player.process_id()) + L";chat=" +
                                   std::to_wstring(chat.process_id());
    SetEnvironmentVariableW(L"QUARN_LAB_PROCESSES", processes.c_str());
  }
  ~own_device_lab() { SetEnvironmentVariableW(L"QUARN_LAB_PROCESSES", nullptr); }

  bool ready() const { return player.running() && chat.running(); }

  // One run with a clean ledger.
  child_result run(const std::vector<std::wstring>& arguments) const {
    lab.clear_ledger();
    const child_result result = lab.run(arguments);
    EXPECT_TRUE(result.started) << "CreateProcessW failed, error " << result.start_error;
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(lab.ledger_problems(), "");
    return result;
  }

  // The preferred_device of the program's session on the device of the report, by role; a
  // missing session gives an empty list.
  std::vector<nlohmann::json> preferred(const char* device_name,
                                        const idle_program& program) const {
    const child_result report = run({L"-j"});
    EXPECT_EQ(report.exit_code, exit_ok);
    const nlohmann::json document = nlohmann::json::parse(report.output, nullptr, false);
    EXPECT_FALSE(document.is_discarded()) << report.output;
    if (document.is_discarded())
      return {};
    for (const nlohmann::json& device : document["devices"]) {
      if (device["name"] != device_name || !device["sessions"].is_array())
        continue;
      for (const nlohmann::json& session : device["sessions"]) {
        if (session["pid"] != program.process_id())
          continue;
        std::vector<nlohmann::json> ids;
        for (const char* role : role_names)
          ids.push_back(session["preferred_device"][role]);
        return ids;
      }
    }
    return {};
  }

  // The session lines of the device's frame on the sessions page: the lines up to the empty
  // line that ends the frame.
  std::string sessions_of(const char* device_name) const {
    const child_result page = run({L"-a"});
    EXPECT_EQ(page.exit_code, exit_ok);
    const std::string head =
        std::string("========================================\r\n") + device_name + "\r\n";
    const std::size_t start = page.output.find(head);
    if (start == std::string::npos)
      return "(no frame)";
    const std::size_t body = start + head.size();
    std::size_t end = body;
    while (end < page.output.size() && page.output.compare(end, 2, "\r\n") != 0)
      end = page.output.find("\r\n", end) + 2;
    return page.output.substr(body, end - body);
  }

  std::string line_of(const idle_program& program, const char* name, const char* volume,
                      bool own) const {
    return "    [" + std::to_string(program.process_id()) + "] " + name + " : Volume = " + volume +
           (own ? " [Own device]" : "") + "\r\n";
  }
};

TEST(lab_own_device, the_headset_becomes_the_players_device_for_every_role_and_takes_its_session) {
  const own_device_lab s(L"own_all");
  ASSERT_TRUE(s.ready());
  const child_result result = s.run({L"$\"Headset\" @player=*"});
  EXPECT_EQ(result.output, "Device: Headset (Lab)\r\nDefault for player.exe: Headset (Lab)\r\n");
  EXPECT_EQ(result.exit_code, exit_ok);
  EXPECT_EQ(s.preferred("Headset (Lab)", s.player), std::vector<nlohmann::json>(3, headset_id));
  EXPECT_EQ(s.sessions_of("Headset (Lab)"), s.line_of(s.player, "player.exe", " 60", true));
  // The chat program stays where it was, with no device of its own.
  EXPECT_EQ(s.sessions_of("Speakers (Lab)"), s.line_of(s.chat, "chat.exe", " 90", false));
  EXPECT_EQ(s.preferred("Speakers (Lab)", s.chat), std::vector<nlohmann::json>(3, nullptr));
}

TEST(lab_own_device, a_factory_that_answers_only_one_of_the_ids_is_found_by_it) {
  // Windows 10 21H2 and later, and Windows 10 before 21H2: each build answers its own id.
  const struct {
    const char* iid;
    DWORD exit_code;
  } cases[] = {
      {"{ab3d4648-e242-459f-b02f-541c70306324}", exit_ok},
      {"{2a59116d-6c4f-45e0-a74f-707e3fef9258}", exit_ok},
      {"{00000000-0000-0000-0000-00000000d00d}", exit_device_control_failed},
  };
  const std::wstring work = environment_path(L"QUARN_LAB_WORK");
  nlohmann::json setup = nlohmann::json::parse(
      read_file_bytes(environment_path(L"QUARN_LAB_SETUPS") + L"\\own_device.json"));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].iid);
    setup["own_device_factory_ids"] = {cases[i].iid};
    const std::wstring path = work + L"\\own_ids_" + std::to_wstring(i) + L".json";
    ASSERT_TRUE(write_file_bytes(path, setup.dump(1)));
    const own_device_lab s(L"own_ids_" + std::to_wstring(i), path);
    ASSERT_TRUE(s.ready());
    const child_result result = s.run({L"$\"Headset\" @player=*"});
    EXPECT_EQ(result.exit_code, cases[i].exit_code) << result.output;
    // Without a factory the player stays on the speakers.
    EXPECT_EQ(s.preferred("Headset (Lab)", s.player),
              cases[i].exit_code == exit_ok ? std::vector<nlohmann::json>(3, headset_id)
                                            : std::vector<nlohmann::json>());
    DeleteFileW(path.c_str());
  }
}

TEST(lab_own_device, without_a_device_the_program_follows_the_default_again) {
  const own_device_lab s(L"own_reset");
  ASSERT_TRUE(s.ready());
  ASSERT_EQ(s.run({L"$Headset @player=*"}).exit_code, exit_ok);
  const child_result reset = s.run({L"@player=*"});
  EXPECT_EQ(reset.output, "Device: Speakers (Lab)\r\nDefault for player.exe: (system default)\r\n");
  EXPECT_EQ(reset.exit_code, exit_ok);
  EXPECT_EQ(s.preferred("Speakers (Lab)", s.player), std::vector<nlohmann::json>(3, nullptr));
  EXPECT_EQ(s.sessions_of("Speakers (Lab)"), s.line_of(s.player, "player.exe", " 60", false) +
                                                 s.line_of(s.chat, "chat.exe", " 90", false));
  EXPECT_EQ(s.sessions_of("Headset (Lab)"), "");
}

TEST(lab_own_device, one_role_changes_that_role_alone) {
  struct role_case {
    const wchar_t* argument;
    std::vector<nlohmann::json> preferred;
    // Whether the session moved: it plays on its console device.
    bool moved;
  } const cases[] = {
      {L"$Headset @player=*0", {headset_id, nullptr, nullptr}, true},
      {L"$Headset @player=*1", {nullptr, headset_id, nullptr}, false},
      {L"$Headset @player=*2", {nullptr, nullptr, headset_id}, false},
  };
  for (const role_case& c : cases) {
    const own_device_lab s(L"own_role");
    ASSERT_TRUE(s.ready());
    const child_result result = s.run({c.argument});
    EXPECT_EQ(result.output, "Device: Headset (Lab)\r\nDefault for player.exe: Headset (Lab)\r\n");
    EXPECT_EQ(result.exit_code, exit_ok);
    EXPECT_EQ(s.preferred(c.moved ? "Headset (Lab)" : "Speakers (Lab)", s.player), c.preferred);
  }
}

TEST(lab_own_device, a_recording_program_gets_a_recording_device) {
  const own_device_lab s(L"own_capture");
  ASSERT_TRUE(s.ready());
  const child_result result = s.run({L"$\"Headset Microphone\" @chat=*"});
  EXPECT_EQ(result.output, "Device: Headset Microphone (Lab)\r\n"
                           "Default for chat.exe: Headset Microphone (Lab)\r\n");
  EXPECT_EQ(result.exit_code, exit_ok);
  EXPECT_EQ(s.preferred("Headset Microphone (Lab)", s.chat),
            std::vector<nlohmann::json>(3, headset_microphone_id));
  // Its playback keeps the default.
  EXPECT_EQ(s.preferred("Speakers (Lab)", s.chat), std::vector<nlohmann::json>(3, nullptr));
  const child_result reset = s.run({L"$__In__ @chat=*"});
  EXPECT_EQ(reset.output, "Device: Microphone (Lab)\r\nDefault for chat.exe: (system default)\r\n");
  EXPECT_EQ(s.preferred("Microphone (Lab)", s.chat), std::vector<nlohmann::json>(3, nullptr));
}

TEST(lab_own_device, a_failing_factory_or_setter_gives_40006_and_changes_nothing) {
  for (const char* method :
       {"DllGetActivationFactory", "IAudioPolicyConfigFactory::SetPersistedDefaultAudioEndpoint"}) {
    own_device_lab s(L"own_refused");
    ASSERT_TRUE(s.ready());
    s.lab.set_faults(std::string("[{\"object\": \"*\", \"method\": \"") + method + "\"}]");
    const child_result refused = s.run({L"$Headset @player=*"});
    EXPECT_EQ(refused.output, "Device: Headset (Lab)\r\nDevice control failed.") << method;
    EXPECT_EQ(refused.exit_code, exit_device_control_failed) << method;
    s.lab.set_faults("");
    EXPECT_EQ(s.preferred("Speakers (Lab)", s.player), std::vector<nlohmann::json>(3, nullptr))
        << method;
    EXPECT_EQ(s.lab.state().find("own_devices"), std::string::npos) << s.lab.state();
  }
}

TEST(lab_own_device, a_refused_role_leaves_the_roles_before_it_changed) {
  own_device_lab s(L"own_midway");
  ASSERT_TRUE(s.ready());
  s.lab.set_faults(
      "[{\"object\": \"*\", \"method\": "
      "\"IAudioPolicyConfigFactory::SetPersistedDefaultAudioEndpoint\", \"after\": 1}]");
  const child_result refused = s.run({L"$Headset @player=*"});
  EXPECT_EQ(refused.output, "Device: Headset (Lab)\r\nDevice control failed.");
  EXPECT_EQ(refused.exit_code, exit_device_control_failed);
  s.lab.set_faults("");
  EXPECT_EQ(s.preferred("Headset (Lab)", s.player),
            (std::vector<nlohmann::json>{headset_id, nullptr, nullptr}));
}

TEST(lab_own_device, no_such_program_or_a_bad_role_changes_nothing) {
  struct bad_case {
    const wchar_t* argument;
    const char* output;
    DWORD exit_code;
  } const cases[] = {
      {L"$Headset @paint=*", "Device: Headset (Lab)\r\nDevice control failed.",
       exit_device_control_failed},
      {L"$Headset @player=*3", "Device: Headset (Lab)\r\nparameter error.", exit_parameter_error},
      {L"$Headset @player=*12", "Device: Headset (Lab)\r\nparameter error.", exit_parameter_error},
  };
  for (const bad_case& c : cases) {
    const own_device_lab s(L"own_bad");
    ASSERT_TRUE(s.ready());
    const child_result result = s.run({c.argument});
    EXPECT_EQ(result.output, c.output) << static_cast<int>(c.exit_code);
    EXPECT_EQ(result.exit_code, c.exit_code) << static_cast<int>(c.exit_code);
    EXPECT_EQ(s.lab.state().find("own_devices"), std::string::npos) << s.lab.state();
  }
}

} // namespace
