// The lab's sessions in process: the sessions section loads as tests/lab/README.md documents
// it or is refused with where and what; every device answers for a session manager; session
// levels, mutes and states last from one lab to the next; programs' own devices move their
// sessions and last too.
#include "lab.h"
#include "lab_sessions.h"

#include "mixer/zo_com.h"
#include "tests/support/file_bytes.h"

#include <winstring.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

std::wstring folder_from(const wchar_t* variable) {
  wchar_t path[MAX_PATH] = {};
  GetEnvironmentVariableW(variable, path, MAX_PATH);
  return lab::windows_path(path);
}

// A setup of the test's own in the scratch folder, with a fresh state file.
lab::lab_paths paths_for(const std::string& name, const std::string& setup) {
  const std::wstring scratch = folder_from(L"QUARN_LAB_SCRATCH");
  CreateDirectoryW(scratch.c_str(), nullptr);
  lab::lab_paths paths;
  paths.setup = scratch + L"\\" + from_utf8(name) + L".json";
  paths.state = scratch + L"\\" + from_utf8(name) + L".state.json";
  paths.ledger = paths.state + L".ledger";
  write_file_bytes(paths.setup, setup);
  DeleteFileW(paths.state.c_str());
  DeleteFileW(paths.ledger.c_str());
  return paths;
}

// The process ids of QUARN_LAB_PROCESSES while it lives.
class named_processes {
public:
  explicit named_processes(const wchar_t* value) {
    SetEnvironmentVariableW(L"QUARN_LAB_PROCESSES", value);
  }
  ~named_processes() { SetEnvironmentVariableW(L"QUARN_LAB_PROCESSES", nullptr); }
};

zolib::zo_com_ptr<IAudioSessionManager2> manager_of(fakes::fake_device& device,
                                                    HRESULT* result = nullptr) {
  zolib::zo_com_ptr<IAudioSessionManager2> manager;
  const HRESULT answer =
      device.Activate(__uuidof(IAudioSessionManager2), CLSCTX_ALL, nullptr, manager.put_void());
  if (result)
    *result = answer;
  return manager;
}

// The first session of the device's list, as a program changes its level.
zolib::zo_com_ptr<ISimpleAudioVolume> first_session_volume(fakes::fake_device& device) {
  zolib::zo_com_ptr<ISimpleAudioVolume> volume;
  zolib::zo_com_ptr<IAudioSessionManager2> manager = manager_of(device);
  EXPECT_TRUE(manager);
  if (!manager)
    return volume;
  zolib::zo_com_ptr<IAudioSessionEnumerator> sessions;
  EXPECT_EQ(manager->GetSessionEnumerator(sessions.put()), S_OK);
  zolib::zo_com_ptr<IAudioSessionControl> control;
  if (sessions) {
    EXPECT_EQ(sessions->GetSession(0, control.put()), S_OK);
  }
  if (control) {
    EXPECT_EQ(control->QueryInterface(__uuidof(ISimpleAudioVolume), volume.put_void()), S_OK);
  }
  return volume;
}

struct listed_session {
  std::wstring display_name;
  DWORD process_id;
  AudioSessionState state;
  bool system_sounds;
};

// What the device's session enumerator lists, through the interfaces a program uses.
std::vector<listed_session> listed(fakes::fake_device& device) {
  std::vector<listed_session> found;
  const zolib::zo_com_ptr<IAudioSessionManager2> manager = manager_of(device);
  zolib::zo_com_ptr<IAudioSessionEnumerator> sessions;
  int count = 0;
  if (!manager || FAILED(manager->GetSessionEnumerator(sessions.put())) ||
      FAILED(sessions->GetCount(&count)))
    return found;
  for (int i = 0; i < count; ++i) {
    zolib::zo_com_ptr<IAudioSessionControl> control;
    zolib::zo_com_ptr<IAudioSessionControl2> control2;
    if (FAILED(sessions->GetSession(i, control.put())) ||
        FAILED(control->QueryInterface(__uuidof(IAudioSessionControl2), control2.put_void())))
      continue;
    listed_session one{};
    zolib::zo_co_task_text name;
    control2->GetDisplayName(name.put());
    one.display_name = name.get() ? name.get() : L"";
    control2->GetProcessId(&one.process_id);
    control2->GetState(&one.state);
    one.system_sounds = control2->IsSystemSoundsSession() == S_OK;
    found.push_back(one);
  }
  return found;
}

std::string shipped_sessions_setup() {
  return read_file_bytes(folder_from(L"QUARN_LAB_SOURCE") + L"\\setups\\sessions.json");
}

TEST(lab_sessions, the_shipped_setup_lists_each_device_s_sessions_with_the_named_processes) {
  const named_processes processes(L"player=1200;paint=1204;chat=1208");
  lab::lab made(paths_for("sessions", shipped_sessions_setup()));
  const std::vector<listed_session> speakers = listed(*made.device_named("Speakers (Lab)"));
  ASSERT_EQ(speakers.size(), 5u);
  EXPECT_TRUE(speakers[0].system_sounds);
  EXPECT_EQ(speakers[0].process_id, 0u);
  EXPECT_EQ(speakers[1].display_name, L"Paint");
  EXPECT_EQ(speakers[1].process_id, 1204u);
  EXPECT_EQ(speakers[2].process_id, 1200u);
  EXPECT_EQ(speakers[3].process_id, 1200u);
  EXPECT_EQ(speakers[3].display_name, L"Player (video)");
  EXPECT_EQ(speakers[4].state, AudioSessionStateExpired);
  EXPECT_FALSE(speakers[1].system_sounds);
  const std::vector<listed_session> headphones = listed(*made.device_named("Headphones (Lab)"));
  ASSERT_EQ(headphones.size(), 2u);
  EXPECT_EQ(headphones[0].process_id, 1208u);
  EXPECT_EQ(headphones[1].process_id, 2147483632u);
  EXPECT_EQ(headphones[1].state, AudioSessionStateInactive);
  // A device without sessions still has its manager, with an empty list.
  HRESULT answer = E_FAIL;
  EXPECT_TRUE(manager_of(*made.device_named("Microphone (Lab)"), &answer));
  EXPECT_EQ(answer, S_OK);
  EXPECT_TRUE(listed(*made.device_named("Microphone (Lab)")).empty());
  EXPECT_EQ(made.audio.world.outstanding(), 0) << made.audio.world.ledger();
  made.finish();
}

TEST(lab_sessions, wrong_entries_are_refused_with_where_and_what) {
  const named_processes processes(L"player=1200");
  struct refusal {
    const char* sessions;
    const char* message;
  } const cases[] = {
      {R"js([{"name": "a", "device": "Out (Lab)", "colour": 1}])js", "unknown key \"colour\""},
      {R"js([{"device": "Out (Lab)"}])js", "\"name\" is missing"},
      {R"js([{"name": "a", "device": "Nowhere"}])js", "no device \"Nowhere\""},
      {R"js([{"name": "a", "device": "Out (Lab)"}, {"name": "a", "device": "Out (Lab)"}])js",
       "every session needs a name of its own"},
      {R"js([{"name": "a", "device": "Out (Lab)", "process": "chat"}])js",
       "QUARN_LAB_PROCESSES names no process \"chat\""},
      {R"js([{"name": "a", "device": "Out (Lab)", "state": "gone"}])js", "\"gone\" is none of"},
      {R"js([{"name": "a", "device": "Out (Lab)", "level": 2}])js",
       "a scalar from 0 to 1 is expected"},
      {R"js([{"name": "a", "device": "Out (Lab)", "mute": "yes"}])js", "true or false is expected"},
      {R"js({"name": "a"})js", "a list is expected"},
  };
  for (const refusal& c : cases) {
    const std::string setup = R"js({"devices": [{"name": "Out (Lab)", "flow": "render"}],
      "sessions": )js" + std::string(c.sessions) +
                              "}";
    std::string message = "(loaded)";
    try {
      lab::lab made(paths_for("refused_sessions", setup));
      made.finish();
    } catch (const std::runtime_error& error) {
      message = error.what();
    }
    EXPECT_NE(message.find(c.message), std::string::npos) << c.sessions << "\n" << message;
  }
}

TEST(lab_sessions, without_the_section_no_device_has_a_session_manager) {
  lab::lab made(
      paths_for("no_sessions", R"js({"devices": [{"name": "Out (Lab)", "flow": "render"}]})js"));
  HRESULT answer = S_OK;
  EXPECT_FALSE(manager_of(*made.device_named("Out (Lab)"), &answer));
  EXPECT_EQ(answer, E_NOINTERFACE);
  made.finish();
}

TEST(lab_sessions, levels_mutes_and_states_last_from_one_lab_to_the_next) {
  const std::string setup = R"js({"devices": [{"name": "Out (Lab)", "flow": "render"}],
    "sessions": [{"name": "game", "device": "Out (Lab)", "display_name": "Game", "level": 0.5},
                 {"name": "other", "device": "Out (Lab)", "level": 0.75}]})js";
  const lab::lab_paths paths = paths_for("session_state", setup);
  {
    lab::lab first(paths);
    zolib::zo_com_ptr<ISimpleAudioVolume> volume =
        first_session_volume(*first.device_named("Out (Lab)"));
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->SetMasterVolume(0.25f, nullptr), S_OK);
    EXPECT_EQ(volume->SetMute(TRUE, nullptr), S_OK);
    volume.reset();
    first.finish();
  }
  json state = json::parse(read_file_bytes(paths.state));
  EXPECT_EQ(state["sessions"]["game"]["level"], 0.25);
  EXPECT_EQ(state["sessions"]["game"]["mute"], true);
  EXPECT_EQ(state["sessions"]["game"]["state"], "active");
  EXPECT_FALSE(state["sessions"].contains("other"));
  // The audio service lets the other session expire between two runs.
  state["sessions"]["other"] = {{"state", "expired"}};
  write_file_bytes(paths.state, state.dump());

  lab::lab second(paths);
  const std::vector<listed_session> now = listed(*second.device_named("Out (Lab)"));
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[0].state, AudioSessionStateActive);
  EXPECT_EQ(now[1].state, AudioSessionStateExpired);
  zolib::zo_com_ptr<ISimpleAudioVolume> volume =
      first_session_volume(*second.device_named("Out (Lab)"));
  ASSERT_TRUE(volume);
  float level = 0.0f;
  BOOL muted = FALSE;
  volume->GetMasterVolume(&level);
  volume->GetMute(&muted);
  EXPECT_EQ(level, 0.25f);
  EXPECT_EQ(muted, TRUE);
  volume.reset();
  EXPECT_EQ(second.audio.world.outstanding(), 0) << second.audio.world.ledger();
  second.finish();
}

// A choice of the lab's audio policy factory for this test's own process, whose image is
// lab_tests.exe.
HRESULT choose(lab::lab& made, EDataFlow flow, ERole role, const std::wstring& path) {
  HSTRING device = nullptr;
  if (!path.empty() &&
      FAILED(WindowsCreateString(path.c_str(), static_cast<UINT32>(path.size()), &device)))
    return E_FAIL;
  const HRESULT result =
      made.own_devices->SetPersistedDefaultAudioEndpoint(GetCurrentProcessId(), flow, role, device);
  WindowsDeleteString(device);
  return result;
}

std::wstring render_path(const fakes::fake_device& device) {
  return L"\\\\?\\SWD#MMDEVAPI#" + device.id + L"#{e6327cad-dcec-4949-ae8a-991e976a79d2}";
}

TEST(lab_own_devices, a_programs_console_device_takes_its_sessions_and_lasts_into_the_next_lab) {
  const std::wstring own = std::to_wstring(GetCurrentProcessId());
  const named_processes processes((L"me=" + own).c_str());
  const std::string setup = R"js({"devices": [
      {"name": "Out (Lab)", "flow": "render", "default": true},
      {"name": "Headset (Lab)", "flow": "render"},
      {"name": "Gone (Lab)", "flow": "render", "state": "unplugged"}],
    "sessions": [{"name": "mine", "device": "Out (Lab)", "process": "me", "display_name": "Me"},
                 {"name": "other", "device": "Out (Lab)", "process": 0, "display_name": "Other"}]})js";
  const lab::lab_paths paths = paths_for("own_devices", setup);
  {
    lab::lab made(paths);
    fakes::fake_device& headset = *made.device_named("Headset (Lab)");
    // Only an active device of the flow, and only a program that can be found.
    EXPECT_EQ(choose(made, eRender, eConsole, render_path(*made.device_named("Gone (Lab)"))),
              E_INVALIDARG);
    EXPECT_EQ(choose(made, eCapture, eConsole, render_path(headset)), E_INVALIDARG);
    EXPECT_EQ(choose(made, eRender, eMultimedia, render_path(headset)), S_OK);
    // A role other than console moves nothing.
    EXPECT_EQ(listed(headset).size(), 0u);
    EXPECT_EQ(choose(made, eRender, eConsole, render_path(headset)), S_OK);
    const std::vector<listed_session> moved = listed(headset);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].display_name, L"Me");
    const std::vector<listed_session> stayed = listed(*made.device_named("Out (Lab)"));
    ASSERT_EQ(stayed.size(), 1u);
    EXPECT_EQ(stayed[0].display_name, L"Other");
    EXPECT_EQ(made.own_devices->choices.begin()->first, L"lab_tests.exe");
    EXPECT_EQ(made.audio.world.outstanding(), 0) << made.audio.world.ledger();
    made.finish();
  }
  const json state = json::parse(read_file_bytes(paths.state));
  EXPECT_EQ(state["own_devices"]["lab_tests.exe"]["render.multimedia"],
            utf8(L"\\\\?\\SWD#MMDEVAPI#{0.0.0.00000000}.{00000000-0000-0000-0000-000000000002}"
                 L"#{e6327cad-dcec-4949-ae8a-991e976a79d2}"));
  lab::lab again(paths);
  EXPECT_EQ(listed(*again.device_named("Headset (Lab)")).size(), 1u);
  HSTRING read = nullptr;
  EXPECT_EQ(again.own_devices->GetPersistedDefaultAudioEndpoint(GetCurrentProcessId(), eRender,
                                                                eCommunications, &read),
            S_OK);
  EXPECT_EQ(read, nullptr);
  EXPECT_EQ(choose(again, eRender, eConsole, L""), S_OK);
  EXPECT_EQ(listed(*again.device_named("Headset (Lab)")).size(), 0u);
  EXPECT_EQ(again.audio.world.outstanding(), 0) << again.audio.world.ledger();
  again.finish();
}

} // namespace
