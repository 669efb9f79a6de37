// -l over the doubles: what other programs change of a level, a mute, a session or a default that
// the profile names is put back with its status line; what it does not name is left alone; an
// item changed back too often is let go; the ending and the ledger.

#include "front/command_state.h"
#include "mixer/zo_mxr_ca.h"

#include "fake_sessions.h"
#include "fake_topology.h"
#include "support/file_bytes.h"
#include "support/made_mixer.h"
#include "support/policy_machine.h"
#include "support/run_captured.h"
#include "support/stdout_capture.h"
#include "support/stdout_pipe.h"
#include "support/test_text.h"
#include "support/test_windows.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

// A process id that names no process: its session goes by its display name.
constexpr DWORD gone = 0x7FFFFFF0;

// The HD-audio codec's speakers with a chat program's session, its microphone, USB headphones,
// and the policy service that makes a device the default. The profile holds the speakers at
// 31 % and the default for every role, the chat at 20 %, and the microphone's input muted.
struct hold_machine : policy_machine {
  fakes::hd_audio_playback_parts speakers = fakes::hd_audio_playback(audio);
  fakes::hd_audio_recording_parts microphone = fakes::hd_audio_recording(audio);
  fakes::fake_device& headphones = audio.add_device(L"Headphones (USB)", eRender);
  fakes::fake_session_manager& sessions = fakes::attach_sessions(speakers.device);
  fakes::fake_session& chat = sessions.add(L"Chat", gone);
  std::unique_ptr<command_state> state = std::make_unique<command_state>();
  const std::wstring profile_path = write_temp_file(R"({"devices": [
      {"name": "Speakers", "master": {"volume": 31},
       "sessions": [{"program": "Chat", "volume": 20}],
       "default": ["console", "multimedia", "communications"]},
      {"name": "Microphone", "controls": [{"name": "Mic In", "mute": true}]}
    ]})",
                                                    L"qh");

  hold_machine() {
    speakers.device.level = 0.9f;
    chat.level = 0.7f;
    microphone.capture_mute.mute = FALSE;
    audio.set_default(eRender, &headphones);
    state->code_page = CP_UTF8;
    state->mixer = mixer_making_enumerators(audio);
  }
  ~hold_machine() { DeleteFileW(profile_path.c_str()); }

  // What another program does: a change of the speakers' master, told to every callback with
  // no context of quarn's.
  void other_sets_speakers(float level, BOOL mute = FALSE) {
    speakers.device.level = level;
    speakers.device.mute = mute;
    AUDIO_VOLUME_NOTIFICATION_DATA data = {};
    data.fMasterVolume = level;
    data.bMuted = mute;
    for (const fakes::fake_endpoint_volume* volume : speakers.device.volumes())
      for (IAudioEndpointVolumeCallback* callback : volume->callbacks())
        callback->OnNotify(&data);
  }
  void other_sets_chat(float level) {
    chat.level = level;
    chat.tell_volume();
  }
  void other_unmutes_mic_in() {
    microphone.capture_mute.mute = FALSE;
    microphone.capture_mute.notify_all(4242, nullptr);
  }
  void other_makes_default(fakes::fake_device& device) {
    audio.set_default(eRender, &device);
    for (IMMNotificationClient* client : audio.clients())
      for (const ERole role : {eConsole, eMultimedia, eCommunications})
        client->OnDefaultDeviceChanged(eRender, role, device.id.c_str());
  }

  void end() {
    state.reset();
    EXPECT_TRUE(sessions.notifications().empty());
    EXPECT_TRUE(audio.clients().empty());
    expect_all_released();
  }
};

// A put-back's status lines, after the device line unless the line before was the device's.
constexpr const char* speakers_line = "Device: Speakers (HD Audio)\r\n";
constexpr const char* speakers_back = "Control: Speakers (HD Audio) : Volume =  31\r\n";
constexpr const char* chat_back = "Control: Chat : Volume =  20\r\n";

// Runs -l on this thread, standard error into a file, while `outside` acts on another one as
// programs would, then ends it with Ctrl+C (or, should that fail, a quit).
uint32_t hold_with(hold_machine& m, stdout_pipe& out, std::string& error,
                   const std::function<void()>& outside) {
  const DWORD holder = GetCurrentThreadId();
  MSG message = {};
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
  std::thread other([&] {
    outside();
    if (!console_event(CTRL_C_EVENT)) {
      ADD_FAILURE() << "Ctrl+C did not reach the holder";
      PostThreadMessageW(holder, WM_QUIT, 0, 0);
    }
  });
  uint32_t result = 1;
  {
    stdout_capture capture(stderr);
    result = run_as_entry(*m.state, {L"-l", m.profile_path.c_str()});
    error = capture.text();
  }
  out.close_writer();
  other.join();
  return result;
}

TEST(hold_changes, what_others_change_is_put_back_and_what_the_profile_leaves_stays) {
  hold_machine m;
  stdout_pipe out;
  std::string error;
  std::vector<std::string> seen;
  BOOL speakers_mute = FALSE;
  const uint32_t result = hold_with(m, out, error, [&] {
    // The first restore: the master, the control, the chat, then the default.
    seen.push_back(out.read_lines(6));
    m.other_sets_speakers(0.2f);
    seen.push_back(out.read_lines(2));
    m.other_sets_chat(0.55f);
    seen.push_back(out.read_lines(1));
    m.other_unmutes_mic_in();
    seen.push_back(out.read_lines(2));
    // A mute that the profile does not name: left as the other program set it, with no line;
    // the chat's put-back after it shows that the change was looked at first.
    m.other_sets_speakers(m.speakers.device.level, TRUE);
    m.other_sets_chat(0.1f);
    seen.push_back(out.read_lines(2));
    speakers_mute = m.speakers.device.mute;
    m.other_makes_default(m.headphones);
    seen.push_back(out.read_lines(1));
  });
  EXPECT_EQ(result, 0u);
  const std::vector<std::string> expected = {
      "Device: Speakers (HD Audio)\r\nControl: Speakers (HD Audio) : Volume =  31\r\n"
      "Control: Chat : Volume =  20\r\nDevice: Microphone (HD Audio)\r\n"
      "Control: Mic In : Volume =   0 [Mute]\r\nDefault: Speakers (HD Audio)\r\n",
      std::string(speakers_line) + speakers_back,
      chat_back,
      "Device: Microphone (HD Audio)\r\nControl: Mic In : Volume =   0 [Mute]\r\n",
      std::string(speakers_line) + chat_back,
      "Default: Speakers (HD Audio)\r\n",
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(error, "");
  EXPECT_EQ(speakers_mute, TRUE);
  EXPECT_EQ(m.microphone.capture_mute.mute, TRUE);
  EXPECT_NEAR(m.chat.level, 0.2f, 1e-5);
  EXPECT_EQ(m.audio.default_device(eRender, eConsole), &m.speakers.device);
  m.end();
}

// Each kind of item: ten put-backs, then the next change stays and one line names the item on
// standard error; another item is still held meanwhile.
TEST(hold_changes, an_item_changed_back_ten_times_in_ten_seconds_is_let_go) {
  struct let_go_case {
    const char* name;
    // The nth change of the item by another program, and whether it is still as that change
    // left it.
    std::function<void(hold_machine&, int)> change;
    std::function<bool(hold_machine&)> as_changed;
    // The lines of the first put-back and of each after it.
    std::string first;
    std::string next;
    // A change of another item, and its put-back.
    std::function<void(hold_machine&)> other;
    std::string other_back;
    const char* named;
  } const cases[] = {
      {"a master", [](hold_machine& m, int n) { m.other_sets_speakers(0.2f + 0.01f * n); },
       [](hold_machine& m) { return m.speakers.device.level == 0.2f + 0.01f * 11; },
       std::string(speakers_line) + speakers_back, speakers_back,
       [](hold_machine& m) { m.other_sets_chat(0.3f); }, chat_back, "$\"Speakers (HD Audio)\" m"},
      {"a session", [](hold_machine& m, int n) { m.other_sets_chat(0.4f + 0.01f * n); },
       [](hold_machine& m) { return m.chat.level == 0.4f + 0.01f * 11; },
       std::string(speakers_line) + chat_back, chat_back,
       [](hold_machine& m) { m.other_sets_speakers(0.5f); }, speakers_back,
       "$\"Speakers (HD Audio)\" @\"Chat\""},
      {"the default roles", [](hold_machine& m, int) { m.other_makes_default(m.headphones); },
       [](hold_machine& m) { return m.audio.default_device(eRender) == &m.headphones; },
       "Default: Speakers (HD Audio)\r\n", "Default: Speakers (HD Audio)\r\n",
       [](hold_machine& m) { m.other_sets_chat(0.3f); }, std::string(speakers_line) + chat_back,
       "$\"Speakers (HD Audio)\" *"},
  };
  for (const let_go_case& c : cases) {
    SCOPED_TRACE(c.name);
    hold_machine m;
    stdout_pipe out;
    std::string error;
    std::string put_backs;
    std::string after;
    bool stayed = false;
    const uint32_t result = hold_with(m, out, error, [&] {
      out.read_lines(6);
      for (int n = 0; n < 10; ++n) {
        c.change(m, n);
        put_backs += out.read_lines(lines_in(n == 0 ? c.first : c.next));
      }
      // The eleventh change stays, and so does the twelfth.
      c.change(m, 10);
      c.change(m, 11);
      c.other(m);
      after = out.read_lines(lines_in(c.other_back));
      stayed = c.as_changed(m);
    });
    EXPECT_EQ(result, 0u);
    std::string ten = c.first;
    for (int n = 1; n < 10; ++n)
      ten += c.next;
    EXPECT_EQ(put_backs, ten);
    EXPECT_EQ(after, c.other_back);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(error,
              std::string("Held against repeated changes, let go for 60 s: ") + c.named + "\n");
    m.end();
  }
}

// What comes later is held as well: a session that a program opens (set by the keeping first),
// and a device that was unplugged and plugged in again (its controls taken anew).
TEST(hold_changes, a_session_that_opens_and_a_device_that_comes_back_are_held_too) {
  hold_machine m;
  fakes::fake_session& second = m.sessions.add(L"Chat", gone + 1);
  second.absent = true;
  stdout_pipe out;
  std::string error;
  std::vector<std::string> seen;
  float second_level = 0.0f;
  const uint32_t result = hold_with(m, out, error, [&] {
    seen.push_back(out.read_lines(6));
    second.level = 0.8f;
    m.sessions.open(second);
    seen.push_back(out.read_lines(2));
    second.level = 0.65f;
    second.tell_volume();
    seen.push_back(out.read_lines(1));
    second_level = second.level;
    m.speakers.device.set_state(DEVICE_STATE_UNPLUGGED);
    m.audio.notify_state(m.speakers.device);
    m.speakers.device.level = 0.75f;
    m.speakers.device.set_state(DEVICE_STATE_ACTIVE);
    m.audio.notify_state(m.speakers.device);
    // Back: the keeping sets the master and the sessions on it again.
    seen.push_back(out.read_lines(4));
    m.other_sets_speakers(0.5f);
    seen.push_back(out.read_lines(1));
  });
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(seen[1], std::string(speakers_line) + chat_back);
  EXPECT_EQ(seen[2], chat_back);
  EXPECT_NEAR(second_level, 0.2f, 1e-5);
  EXPECT_EQ(seen[3], std::string(speakers_line) + speakers_back + chat_back + chat_back);
  EXPECT_EQ(seen[4], speakers_back);
  EXPECT_EQ(error, "");
  m.end();
}

TEST(hold_start, a_missing_source_ends_as_for_the_keeping) {
  struct start_case {
    const char* name;
    std::vector<const wchar_t*> arguments;
    uint32_t result;
    const char* output;
    const char* error;
  } const cases[] = {
      {"no file named", {L"-l"}, 40005, "parameter error.", ""},
      {"a file that is not there",
       {L"-l", L"Z:\\no\\such\\profile.json"},
       40006,
       "Device control failed.",
       "Cannot read the file: Z:\\no\\such\\profile.json\n"},
  };
  for (const start_case& c : cases) {
    SCOPED_TRACE(c.name);
    hold_machine m;
    std::string output;
    std::string error;
    uint32_t result = 1;
    {
      stdout_capture errors(stderr);
      {
        stdout_capture capture;
        result = run_as_entry(*m.state, c.arguments);
        output = capture.text();
      }
      error = errors.text();
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(output, c.output);
    EXPECT_EQ(error, c.error);
    EXPECT_FLOAT_EQ(m.speakers.device.level, 0.9f);
    m.end();
  }
}

} // namespace
