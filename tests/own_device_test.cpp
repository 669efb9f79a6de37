// A program's own device: the declared facts of the audio policy factory, the view over it on
// its double, and @NAME=* with -j and -a through the command path and the real mixer classes,
// with the program's own string table.
#include "front/command_state.h"
#include "front/pages/page_builder.h"
#include "front/report/profile_reader.h"
#include "mixer/zo_audio_policy_factory.h"
#include "mixer/zo_mxr_ca.h"
#include "mixer/zo_own_devs.h"
#include "support/each_failing_call.h"
#include "support/idle_program.h"
#include "support/ledger.h"
#include "support/run_captured.h"
#include "support/test_text.h"

#include "fake_audio_policy_factory.h"
#include "fake_sessions.h"

#include <nlohmann/json.hpp>

#include <winstring.h>

#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using zolib::mxr::zo_mxr;
using zolib::mxr::zo_mxr_ca;
using zolib::mxr::zo_own_devs_ca;

// Live programs behind the sessions: a choice is made for a process that runs its program.
DWORD idle_process(const wchar_t* file_name) {
  static idle_program player(temporary_folder() + L"quarn-own-device-test", L"Player.exe");
  static idle_program chat(temporary_folder() + L"quarn-own-device-test", L"Chat App.exe");
  static idle_program game(temporary_folder() + L"quarn-own-device-test", L"Game.exe");
  const idle_program& program = file_name[0] == L'P' ? player : file_name[0] == L'C' ? chat : game;
  return program.process_id();
}
DWORD player_process() {
  return idle_process(L"Player.exe");
}
DWORD chat_process() {
  return idle_process(L"Chat App.exe");
}

IID iid_of(const wchar_t* text) {
  IID iid = {};
  EXPECT_EQ(IIDFromString(text, &iid), S_OK) << utf8(text);
  return iid;
}

TEST(own_device_facts, each_declared_interface_id_is_its_published_text_in_order) {
  const wchar_t* const published[] = {
      L"{ab3d4648-e242-459f-b02f-541c70306324}", // Windows 11
      L"{2a59116d-6c4f-45e0-a74f-707e3fef9258}", // Windows 10, 21H2 and 22H2 among them
  };
  ASSERT_EQ(std::size(zolib::mxr::audio_policy_factory_iids), std::size(published));
  for (std::size_t i = 0; i < std::size(published); ++i)
    EXPECT_TRUE(IsEqualIID(zolib::mxr::audio_policy_factory_iids[i], iid_of(published[i]))) << i;
}

TEST(own_device_facts, the_class_and_the_device_paths_are_the_published_texts) {
  EXPECT_EQ(std::wstring(zolib::mxr::audio_policy_class),
            L"Windows.Media.Internal.AudioPolicyConfig");
  wide_text path;
  zolib::mxr::device_path_of(L"{0.0.0.00000000}.{a}", false, path);
  EXPECT_EQ(std::wstring(path.text()),
            L"\\\\?\\SWD#MMDEVAPI#{0.0.0.00000000}.{a}#{e6327cad-dcec-4949-ae8a-991e976a79d2}");
  zolib::mxr::device_path_of(L"{0.0.1.00000000}.{b}", true, path);
  EXPECT_EQ(std::wstring(path.text()),
            L"\\\\?\\SWD#MMDEVAPI#{0.0.1.00000000}.{b}#{2eef81be-33fa-4800-9670-1cd474972c3f}");
}

TEST(own_device_facts, a_device_path_gives_its_endpoint_id_only_in_its_own_flow) {
  const std::wstring render = L"#{e6327cad-dcec-4949-ae8a-991e976a79d2}";
  const std::wstring capture = L"#{2eef81be-33fa-4800-9670-1cd474972c3f}";
  struct path_case {
    std::wstring path;
    bool capture;
    const wchar_t* id; // null: not a device path of the flow
  } const cases[] = {
      {L"\\\\?\\SWD#MMDEVAPI#{0.0.0.00000000}.{x}" + render, false, L"{0.0.0.00000000}.{x}"},
      {L"\\\\?\\SWD#MMDEVAPI#{0.0.1.00000000}.{y}" + capture, true, L"{0.0.1.00000000}.{y}"},
      // Letter case aside, as the system folds it.
      {L"\\\\?\\swd#mmdevapi#{0.0.0.00000000}.{x}#{E6327CAD-DCEC-4949-AE8A-991E976A79D2}", false,
       L"{0.0.0.00000000}.{x}"},
      {L"\\\\?\\SWD#MMDEVAPI#{0.0.0.00000000}.{x}" + render, true, nullptr},
      {L"\\\\?\\SWD#MMDEVAPI#{0.0.1.00000000}.{y}" + capture, false, nullptr},
      {L"\\\\?\\SWD#MMDEVAPI#" + render, false, nullptr},
      {L"{0.0.0.00000000}.{x}", false, nullptr},
      {L"", false, nullptr},
  };
  for (const path_case& c : cases) {
    wide_text id;
    id.assign(L"stale");
    EXPECT_EQ(zolib::mxr::endpoint_id_of(c.path.c_str(), c.path.size(), c.capture, id),
              c.id != nullptr)
        << utf8(c.path);
    EXPECT_EQ(std::wstring(id.text()), c.id ? c.id : L"") << utf8(c.path);
  }
}

// Speakers and Microphone are the defaults; Headset and Headset Microphone are there to be
// chosen. The player plays on the speakers, the chat program plays there and records from the
// microphone.
struct machine {
  fakes::fake_audio audio;
  fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
  fakes::fake_device& headset = audio.add_device(L"Headset", eRender);
  fakes::fake_device& microphone = audio.add_device(L"Microphone", eCapture);
  fakes::fake_device& headset_microphone = audio.add_device(L"Headset Microphone", eCapture);
  fakes::fake_session_manager& speaker_sessions = fakes::attach_sessions(speakers);
  fakes::fake_session_manager& headset_sessions = fakes::attach_sessions(headset);
  fakes::fake_session_manager& microphone_sessions = fakes::attach_sessions(microphone);
  fakes::fake_session_manager& headset_microphone_sessions =
      fakes::attach_sessions(headset_microphone);
  fakes::fake_audio_policy_factory& factory =
      audio.world.make<fakes::fake_audio_policy_factory>(audio);
  // False: the platform has no factory, as on Windows 7 or under Wine.
  bool has_factory = true;

  machine() {
    audio.set_default(eRender, &speakers);
    audio.set_default(eCapture, &microphone);
    speaker_sessions.add(L"Player", player_process());
    speaker_sessions.add(L"Chat App", chat_process());
    microphone_sessions.add(L"Chat App", chat_process());
    current = this;
  }
  ~machine() { current = nullptr; }

  // The view over the factory double, as the system's combase would give it.
  static std::unique_ptr<zo_mxr::zo_own_devs> open_own_devices() {
    if (!current || !current->has_factory)
      return nullptr;
    return std::make_unique<zo_own_devs_ca>(std::make_unique<zolib::mxr::zo_combase>(),
                                            current->factory.hand_out());
  }

  std::unique_ptr<zo_mxr> mixer() {
    auto made = std::make_unique<zo_mxr_ca>(audio.new_enumerator());
    made->open_own_devices = open_own_devices;
    return made;
  }

  // The device path a program has for each role of the flow; "" for the default.
  std::array<std::wstring, 3> chosen(DWORD process, EDataFlow flow) const {
    std::array<std::wstring, 3> paths;
    const auto found = factory.choices.find(std::to_wstring(process));
    for (std::size_t role = 0; found != factory.choices.end() && role < 3; ++role)
      paths[role] = found->second[flow * 3 + role];
    return paths;
  }

  void expect_all_released() { expect_each_released_once(audio.world); }

  static machine* current;
};
machine* machine::current = nullptr;

std::wstring path_of(const fakes::fake_device& device) {
  wide_text path;
  zolib::mxr::device_path_of(device.id.c_str(), device.flow == eCapture, path);
  return path.text();
}

// Commands through the entry; the pages' own mixers come from the same machine.
struct session : machine_session<machine> {
  session() {
    state.make_mixer = [](std::unique_ptr<zo_mxr>& slot) { slot = machine::current->mixer(); };
  }
};

TEST(own_device_factory, the_setter_and_the_getter_sit_in_slots_25_and_26) {
  // IInspectable's six slots and the nineteen methods before them come first.
  machine m;
  zolib::zo_com_ptr<zo_i_audio_policy_factory> factory;
  factory.attach(m.factory.hand_out());
  void* const* const slots = *reinterpret_cast<void* const* const*>(factory.get());
  using setter =
      HRESULT(STDMETHODCALLTYPE*)(zo_i_audio_policy_factory*, UINT32, EDataFlow, ERole, HSTRING);
  using getter =
      HRESULT(STDMETHODCALLTYPE*)(zo_i_audio_policy_factory*, UINT32, EDataFlow, ERole, HSTRING*);
  const std::wstring path = path_of(m.headset);
  HSTRING device = nullptr;
  ASSERT_EQ(WindowsCreateString(path.c_str(), static_cast<UINT32>(path.size()), &device), S_OK);
  EXPECT_EQ(reinterpret_cast<setter>(slots[25])(factory.get(), player_process(), eRender,
                                                eMultimedia, device),
            S_OK);
  WindowsDeleteString(device);
  EXPECT_EQ(m.chosen(player_process(), eRender)[eMultimedia], path);
  HSTRING read = nullptr;
  EXPECT_EQ(reinterpret_cast<getter>(slots[26])(factory.get(), player_process(), eRender,
                                                eMultimedia, &read),
            S_OK);
  UINT32 length = 0;
  EXPECT_EQ(std::wstring(WindowsGetStringRawBuffer(read, &length)), path);
  WindowsDeleteString(read);
  EXPECT_EQ(m.audio.world.count("IAudioPolicyConfigFactory::SetPersistedDefaultAudioEndpoint"), 1u);
  EXPECT_EQ(m.audio.world.count("IAudioPolicyConfigFactory::GetPersistedDefaultAudioEndpoint"), 1u);
  factory.reset();
  m.expect_all_released();
}

TEST(own_device_factory, without_the_registered_class_there_is_no_view) {
  // The tests' prefix registers no such class: combase answers REGDB_E_CLASSNOTREG, as on
  // Windows 7 and under Wine's own stack.
  const zolib::zo_com_init com;
  const zolib::mxr::zo_combase library;
  ASSERT_TRUE(library.complete());
  HSTRING name = nullptr;
  ASSERT_EQ(WindowsCreateString(L"Windows.Media.Internal.AudioPolicyConfig", 40, &name), S_OK);
  void* factory = reinterpret_cast<void*>(1);
  EXPECT_EQ(
      library.get_activation_factory(name, zolib::mxr::audio_policy_factory_iids[0], &factory),
      REGDB_E_CLASSNOTREG);
  WindowsDeleteString(name);
  const std::unique_ptr<zo_mxr::zo_own_devs> own(zo_own_devs_ca::open());
  EXPECT_FALSE(own);
}

TEST(own_device_view, each_role_set_reaches_exactly_its_roles_and_a_null_id_resets) {
  struct role_case {
    uint32_t roles;
    std::array<bool, 3> set;
  } const cases[] = {
      {zolib::mxr::role_all, {true, true, true}},
      {zolib::mxr::role_console, {true, false, false}},
      {zolib::mxr::role_multimedia, {false, true, false}},
      {zolib::mxr::role_communications | 0x80000000u, {false, false, true}},
  };
  for (const role_case& c : cases) {
    machine m;
    {
      const std::unique_ptr<zo_mxr::zo_own_devs> own(machine::open_own_devices());
      ASSERT_TRUE(own);
      EXPECT_TRUE(own->set_device(player_process(), false, c.roles, m.headset.id.c_str()));
      const std::array<std::wstring, 3> chosen = m.chosen(player_process(), eRender);
      for (uint32_t role = 0; role < 3; ++role) {
        wide_text id;
        // Read either way: a role without a choice of its own follows the default.
        EXPECT_TRUE(own->get_device(player_process(), false, role, id)) << role;
        EXPECT_EQ(std::wstring(id.text()), c.set[role] ? m.headset.id : L"") << role;
        EXPECT_EQ(chosen[role], c.set[role] ? path_of(m.headset) : L"") << role;
      }
      // Recording stays with the default.
      EXPECT_EQ(m.chosen(player_process(), eCapture), (std::array<std::wstring, 3>{}));
      EXPECT_TRUE(own->set_device(player_process(), false, zolib::mxr::role_all, nullptr));
      EXPECT_EQ(m.chosen(player_process(), eRender), (std::array<std::wstring, 3>{}));
      EXPECT_FALSE(own->set_device(player_process(), false, 0, m.headset.id.c_str()));
      EXPECT_FALSE(own->set_device(player_process(), false, 0x80000000u, m.headset.id.c_str()));
    }
    m.expect_all_released();
  }
}

TEST(own_device_view, a_refusal_midway_puts_back_the_roles_set_before_it) {
  // The player had the speakers of its own for multimedia; every role is then sent to the
  // headset, and the set of one role is refused.
  struct refusal_case {
    const char* name;
    std::size_t refused_set; // the sets before it go through
  } const cases[] = {{"multimedia", 1}, {"communications", 2}};
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.name);
    machine m;
    {
      const std::unique_ptr<zo_mxr::zo_own_devs> own(machine::open_own_devices());
      ASSERT_TRUE(own->set_device(player_process(), false, zolib::mxr::role_multimedia,
                                  m.speakers.id.c_str()));
      m.audio.world.fail("IAudioPolicyConfigFactory::SetPersistedDefaultAudioEndpoint",
                         c.refused_set, 1);
      EXPECT_FALSE(
          own->set_device(player_process(), false, zolib::mxr::role_all, m.headset.id.c_str()));
    }
    EXPECT_EQ(m.chosen(player_process(), eRender),
              (std::array<std::wstring, 3>{L"", path_of(m.speakers), L""}));
    m.expect_all_released();
  }
}

TEST(own_device_view, a_choice_that_cannot_be_read_changes_nothing_and_reads_as_unknown) {
  machine m;
  {
    const std::unique_ptr<zo_mxr::zo_own_devs> own(machine::open_own_devices());
    m.audio.world.fail("IAudioPolicyConfigFactory::GetPersistedDefaultAudioEndpoint");
    EXPECT_FALSE(
        own->set_device(player_process(), false, zolib::mxr::role_all, m.headset.id.c_str()));
    EXPECT_EQ(m.audio.world.count("IAudioPolicyConfigFactory::SetPersistedDefaultAudioEndpoint"),
              0u);
    for (uint32_t role : {0u, 1u, 2u, 3u}) {
      wide_text id;
      id.assign(L"stale");
      EXPECT_FALSE(own->get_device(player_process(), false, role, id)) << role;
      EXPECT_EQ(id.length(), 0u) << role;
    }
  }
  EXPECT_EQ(m.chosen(player_process(), eRender), (std::array<std::wstring, 3>{}));
  m.expect_all_released();
}

TEST(own_device_command, the_forms_of_the_command_reach_their_roles_and_print_the_line) {
  struct form_case {
    const wchar_t* argument;
    const char* output;
    DWORD process;
    EDataFlow flow;
    std::array<bool, 3> headset;
  } const cases[] = {
      {L"$Headset @player=*",
       "Device: Headset\r\nDefault for Player.exe: Headset\r\n",
       player_process(),
       eRender,
       {true, true, true}},
      {L"$Headset @PLAY=*0",
       "Device: Headset\r\nDefault for Player.exe: Headset\r\n",
       player_process(),
       eRender,
       {true, false, false}},
      {L"$Headset @\"Chat App\"=*1",
       "Device: Headset\r\nDefault for Chat App.exe: Headset\r\n",
       chat_process(),
       eRender,
       {false, true, false}},
      {L"$\"Headset Microphone\" @chat=*2",
       "Device: Headset Microphone\r\nDefault for Chat App.exe: Headset Microphone\r\n",
       chat_process(),
       eCapture,
       {false, false, true}},
  };
  for (const form_case& c : cases) {
    session s;
    uint32_t result = 1;
    EXPECT_EQ(s.run({c.argument}, &result), c.output) << utf8(c.argument);
    EXPECT_EQ(result, 0u) << utf8(c.argument);
    const std::wstring path = path_of(c.flow == eCapture ? s.m.headset_microphone : s.m.headset);
    const std::array<std::wstring, 3> chosen = s.m.chosen(c.process, c.flow);
    for (uint32_t role = 0; role < 3; ++role)
      EXPECT_EQ(chosen[role], c.headset[role] ? path : L"") << utf8(c.argument) << role;
    // The other flow is not touched.
    EXPECT_EQ(s.m.chosen(c.process, c.flow == eCapture ? eRender : eCapture),
              (std::array<std::wstring, 3>{}));
    s.end();
  }
}

TEST(own_device_command, without_a_device_or_with_a_default_by_name_the_program_follows_it) {
  for (const wchar_t* argument : {L"@player=*", L"$__Out__ @player=*"}) {
    session s;
    s.m.factory.choices[std::to_wstring(player_process())][eConsole] = path_of(s.m.headset);
    uint32_t result = 1;
    EXPECT_EQ(s.run({argument}, &result),
              "Device: Speakers\r\nDefault for Player.exe: (system default)\r\n")
        << utf8(argument);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(s.m.chosen(player_process(), eRender), (std::array<std::wstring, 3>{}));
    s.end();
  }
}

TEST(own_device_command, failures_give_their_codes_and_change_nothing) {
  struct failure_case {
    const wchar_t* argument;
    const char* output;
    uint32_t result;
    bool has_factory;
    const char* fault; // a method that fails, or null
  } const cases[] = {
      {L"$Headset @paint=*", "Device: Headset\r\nDevice control failed.", 40006, true, nullptr},
      // A program that only records is not found among the playback sessions.
      {L"$Headset @player=*3", "Device: Headset\r\nparameter error.", 40005, true, nullptr},
      {L"$Headset @player=*", "Device: Headset\r\nDevice control failed.", 40006, false, nullptr},
      {L"$Headset @player=*", "Device: Headset\r\nDevice control failed.", 40006, true,
       "IAudioPolicyConfigFactory::SetPersistedDefaultAudioEndpoint"},
      {L"$Headset @player=* m50", "Device: Headset\r\nDevice control failed.", 40006, false,
       nullptr},
  };
  for (const failure_case& c : cases) {
    session s;
    s.m.has_factory = c.has_factory;
    if (c.fault)
      s.m.audio.world.fail(c.fault);
    uint32_t result = 0;
    EXPECT_EQ(s.run({c.argument}, &result), c.output) << utf8(c.argument);
    EXPECT_EQ(result, c.result) << utf8(c.argument);
    EXPECT_TRUE(s.m.factory.changes.empty()) << utf8(c.argument);
    // The volume after a failed command was never reached.
    EXPECT_TRUE(s.m.headset.scalars_set.empty());
    s.end();
  }
}

TEST(own_device_command, a_program_playing_elsewhere_is_found_on_any_device_of_the_flow) {
  session s;
  s.m.headset_sessions.add(L"Game", idle_process(L"Game.exe"));
  uint32_t result = 1;
  EXPECT_EQ(s.run({L"$Speakers @game=*"}, &result),
            "Device: Speakers\r\nDefault for Game.exe: Speakers\r\n");
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(s.m.chosen(idle_process(L"Game.exe"), eRender),
            (std::array<std::wstring, 3>{path_of(s.m.speakers), path_of(s.m.speakers),
                                         path_of(s.m.speakers)}));
  s.end();
}

TEST(own_device_command, a_program_whose_process_has_ended_gets_no_choice) {
  session s;
  // The id names no process: the session goes by its display name and no process carries it.
  s.m.headset_sessions.add(L"Ended Game", 0x7FFFFFD0);
  uint32_t result = 1;
  EXPECT_EQ(s.run({L"$Headset @ended=*"}, &result), "Device: Headset\r\nDevice control failed.");
  EXPECT_EQ(result, 40006u);
  EXPECT_TRUE(s.m.factory.choices.empty());
  EXPECT_EQ(s.m.audio.world.count("IAudioPolicyConfigFactory::SetPersistedDefaultAudioEndpoint"),
            0u);
  s.end();
}

TEST(own_device_command, every_failing_platform_call_is_survived_and_released) {
  fail_each_call(5, [](size_t fault) {
    session s;
    s.m.audio.world.fail_call(fault);
    uint32_t result = 1;
    const std::string output = s.run({L"$Headset @player=*"}, &result);
    EXPECT_TRUE(result == 0 || result == 40006) << result;
    const bool all_set = s.m.chosen(player_process(), eRender) ==
                         std::array<std::wstring, 3>{path_of(s.m.headset), path_of(s.m.headset),
                                                     path_of(s.m.headset)};
    // Success only when the change is there, and the line only then.
    EXPECT_EQ(result == 0, all_set) << output;
    EXPECT_EQ(output.find("Default for Player.exe: Headset\r\n") != std::string::npos, all_set)
        << output;
    if (fault == no_fault) {
      EXPECT_EQ(result, 0u);
    }
    const std::vector<std::string> calls = s.m.audio.world.calls();
    s.end();
    return calls;
  });
}

TEST(own_device_pages, the_report_and_the_sessions_page_show_the_programs_own_device) {
  session s;
  const std::wstring player = std::to_wstring(player_process());
  s.m.factory.choices[player][eConsole] = path_of(s.m.headset);
  s.m.factory.choices[player][eCommunications] = path_of(s.m.headset);
  // A choice of the other flow does not show on a playback session.
  s.m.factory.choices[std::to_wstring(chat_process())][3 + eConsole] =
      path_of(s.m.headset_microphone);
  uint32_t result = 1;
  const std::string report = s.run({L"-j"}, &result);
  EXPECT_EQ(result, 0u);
  const nlohmann::json document = nlohmann::json::parse(report, nullptr, false);
  ASSERT_FALSE(document.is_discarded()) << report;
  const nlohmann::json& speakers = document["devices"][0]["sessions"];
  ASSERT_EQ(speakers.size(), 2u) << report;
  const nlohmann::json headset_id = utf8(s.m.headset.id);
  EXPECT_EQ(speakers[0]["preferred_device"],
            (nlohmann::json{
                {"console", headset_id}, {"multimedia", nullptr}, {"communications", headset_id}}));
  const nlohmann::json none = {
      {"console", nullptr}, {"multimedia", nullptr}, {"communications", nullptr}};
  EXPECT_EQ(speakers[1]["preferred_device"], none);
  EXPECT_EQ(document["devices"][2]["sessions"][0]["preferred_device"]["console"],
            utf8(s.m.headset_microphone.id));

  const std::string page = s.run({L"-a"}, &result);
  EXPECT_EQ(result, 0u);
  EXPECT_NE(page.find("    [" + std::to_string(player_process()) +
                      "] Player.exe : Volume =  100 [Own device]\r\n"),
            std::string::npos)
      << page;
  EXPECT_NE(
      page.find("    [" + std::to_string(chat_process()) + "] Chat App.exe : Volume =  100\r\n"),
      std::string::npos)
      << page;
  EXPECT_NE(page.find("Microphone\r\n    [" + std::to_string(chat_process()) +
                      "] Chat App.exe : Volume =  100 [Own device]\r\n"),
            std::string::npos)
      << page;
  s.end();
}

TEST(own_device_pages, a_choice_that_cannot_be_read_is_unknown_in_the_report_and_reads_back) {
  session s;
  const std::wstring chat = std::to_wstring(chat_process());
  s.m.factory.choices[chat][eConsole] = path_of(s.m.headset);
  // The player's first read fails: the player's choice is unknown, the chat's still known.
  s.m.audio.world.fail("IAudioPolicyConfigFactory::GetPersistedDefaultAudioEndpoint", 0, 1);
  uint32_t result = 1;
  const std::string report = s.run({L"-j"}, &result);
  EXPECT_EQ(result, 0u);
  const nlohmann::json document = nlohmann::json::parse(report, nullptr, false);
  ASSERT_FALSE(document.is_discarded()) << report;
  const nlohmann::json& speakers = document["devices"][0]["sessions"];
  ASSERT_EQ(speakers.size(), 2u) << report;
  EXPECT_EQ(speakers[0]["name"], "Player.exe");
  EXPECT_TRUE(speakers[0]["preferred_device"].is_null()) << report;
  EXPECT_EQ(speakers[1]["preferred_device"]["console"], utf8(s.m.headset.id));
  report_snapshot profile;
  profile_error error;
  EXPECT_TRUE(read_profile(report.data(), report.size(), profile, error))
      << error.line << ":" << error.column;
  s.end();
}

TEST(own_device_pages, without_a_factory_every_session_follows_the_default) {
  session s;
  s.m.has_factory = false;
  uint32_t result = 1;
  const nlohmann::json document = nlohmann::json::parse(s.run({L"-j"}, &result), nullptr, false);
  EXPECT_EQ(result, 0u);
  const nlohmann::json none = {
      {"console", nullptr}, {"multimedia", nullptr}, {"communications", nullptr}};
  EXPECT_EQ(document["devices"][0]["sessions"][0]["preferred_device"], none);
  EXPECT_EQ(s.run({L"-a"}, &result).find("[Own device]"), std::string::npos);
  s.end();
}

} // namespace
