// -k over the doubles: the first restore, a session that a program opens, a device that comes
// back, what others change afterwards, the registrations, the ending, failed output, and the
// ledger.

#include "front/command_state.h"
#include "front/ending.h"
#include "front/report/report.h"
#include "front/report/report_json.h"
#include "mixer/zo_mxr_ca.h"

#include "fake_policy_config.h"
#include "fake_sessions.h"
#include "fake_topology.h"
#include "support/file_bytes.h"
#include "support/ledger.h"
#include "support/made_mixer.h"
#include "support/run_captured.h"
#include "support/stdout_capture.h"
#include "support/stdout_pipe.h"
#include "support/test_text.h"
#include "support/test_windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using zolib::mxr::zo_mxr_ca;

// A process id that names no process: its session goes by its display name.
constexpr DWORD gone = 0x7FFFFFF0;

// The HD-audio codec's devices with a session manager on the speakers: a player that plays
// and a chat program that has not opened its session yet, and the policy service that makes a
// device the default. The profile was saved with the chat at 20 % and muted, the speakers at
// 31 % and the microphone muted; the machine then moved on.
struct keep_machine {
  // COM for the test's thread, for the policy service's class object.
  zolib::zo_com_init com;
  fakes::fake_audio audio;
  fakes::hd_audio_playback_parts speakers = fakes::hd_audio_playback(audio);
  fakes::hd_audio_recording_parts microphone = fakes::hd_audio_recording(audio);
  fakes::fake_session_manager& sessions = fakes::attach_sessions(speakers.device);
  fakes::fake_session& player = sessions.add(L"Player", gone);
  fakes::fake_session& chat = sessions.add(L"Chat", gone);
  fakes::fake_session& other = sessions.add(L"Other", gone);
  // The microphone, the last device of the profile and the one its default lines end with, has
  // a recorder that had its session open when the profile was saved.
  fakes::fake_session_manager& recordings = fakes::attach_sessions(microphone.device);
  fakes::fake_session& recorder = recordings.add(L"Recorder", gone);
  fakes::fake_policy_class& policy = audio.world.make<fakes::fake_policy_class>(audio);
  std::unique_ptr<fakes::class_registration> registration;
  std::unique_ptr<command_state> state = std::make_unique<command_state>();
  std::wstring profile_path;

  keep_machine() {
    registration = std::make_unique<fakes::class_registration>(zolib::mxr::clsid_policy_config,
                                                               policy.hand_out());
    // The registration holds its own reference now.
    policy.Release();
    speakers.device.level = 0.31f;
    microphone.capture_mute.mute = TRUE;
    chat.level = 0.2f;
    chat.mute = TRUE;
    recorder.level = 0.4f;
    other.absent = true;
    profile_path = write_profile(report());
    chat.absent = true;
    recorder.absent = true;
    speakers.device.level = 0.9f;
    microphone.capture_mute.mute = FALSE;
    state->code_page = CP_UTF8;
    state->mixer = mixer_making_enumerators(audio);
  }
  ~keep_machine() { DeleteFileW(profile_path.c_str()); }

  std::string report() {
    report_snapshot snapshot;
    zo_mxr_ca mixer(audio.new_enumerator());
    take_report_snapshot(mixer, snapshot);
    narrow_text json;
    write_report_json(snapshot, json);
    return std::string(json.text(), json.length());
  }

  static std::wstring write_profile(const std::string& document) {
    return write_temp_file(document, L"qk");
  }

  uint32_t run() { return run_as_entry(*state, {L"-k", profile_path.c_str()}); }

  // Tears the run down as the entry does; every interface the doubles gave out is back, and no
  // notification is left registered.
  void end() {
    state.reset();
    // COM holds a reference to the class object until it is revoked.
    registration.reset();
    EXPECT_TRUE(sessions.notifications().empty());
    EXPECT_TRUE(recordings.notifications().empty());
    EXPECT_TRUE(audio.clients().empty());
    expect_each_released_once(audio.world);
  }
};

// What the first restore prints: the lines of -r over the profile, with nothing to change, up to
// its failure (the chat is missing).
std::string restore_lines(keep_machine& m) {
  uint32_t result = 0;
  std::string lines = run_captured(*m.state, {L"-r", m.profile_path.c_str()}, &result);
  EXPECT_EQ(result, 40006u);
  const std::string failure = "Device control failed.";
  EXPECT_EQ(lines.substr(lines.size() - failure.size()), failure);
  lines.resize(lines.size() - failure.size());
  m.state->mixer = mixer_making_enumerators(m.audio);
  m.state->done = false;
  return lines;
}

// Returns once the keeper waits for messages again: its window's thread takes a sent message only
// there. The session callbacks read the session on the thread that opens it, and the doubles
// take one thread at a time.
void wait_until_idle(DWORD keeper) {
  if (const HWND window = loop_window(keeper))
    SendMessageW(window, WM_NULL, 0, 0);
}

// Runs -k on this thread while `outside` acts on another one, as programs and the console
// would; a keeper that missed its end is ended by a last-resort quit.
uint32_t
keep_with(keep_machine& m, stdout_pipe& out,
          const std::function<void(DWORD keeper, const std::atomic<bool>& finished)>& outside) {
  const DWORD keeper = GetCurrentThreadId();
  MSG message = {};
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
  std::atomic<bool> finished{false};
  std::thread other(outside, keeper, std::cref(finished));
  const uint32_t result = m.run();
  finished = true;
  out.close_writer();
  other.join();
  return result;
}

TEST(keep_appearances, a_session_that_opens_and_a_device_that_comes_back_get_the_profile_once) {
  keep_machine m;
  const std::string first = restore_lines(m);
  // The speakers went to 90 % after the profile was saved: the restore puts them back.
  m.speakers.device.level = 0.9f;
  m.microphone.capture_mute.mute = FALSE;
  stdout_pipe out;
  std::vector<std::string> seen;
  float chat_level_after_the_user = 0.0f;
  BOOL chat_mute_after_the_user = TRUE;
  bool announced = false;
  bool ended = false;
  const uint32_t result = keep_with(m, out, [&](DWORD keeper, const std::atomic<bool>&) {
    seen.push_back(out.read_lines(lines_in(first)));
    // Each step waits for its lines, so that the keeper reads a state nobody writes.
    announced = m.sessions.open(m.chat);
    seen.push_back(out.read_lines(2));
    // The user turns the chat up; then a program of no interest to the profile opens a session:
    // the keeper looks and changes nothing.
    m.chat.level = 0.9f;
    m.chat.mute = FALSE;
    wait_until_idle(keeper);
    m.sessions.open(m.other);
    // The microphone is unplugged, changed meanwhile and plugged in again.
    m.microphone.device.set_state(DEVICE_STATE_UNPLUGGED);
    m.audio.notify_state(m.microphone.device);
    m.microphone.capture_mute.mute = FALSE;
    m.microphone.device.level = 0.5f;
    m.microphone.device.set_state(DEVICE_STATE_ACTIVE);
    m.audio.notify_state(m.microphone.device);
    seen.push_back(out.read_lines(3));
    chat_level_after_the_user = m.chat.level;
    chat_mute_after_the_user = m.chat.mute;
    ended = console_event(CTRL_C_EVENT);
    if (!ended)
      PostThreadMessageW(keeper, WM_QUIT, 0, 0);
    seen.push_back(out.read_lines(1)); // the end of the pipe: nothing more
  });
  EXPECT_TRUE(ended);
  EXPECT_TRUE(announced);
  EXPECT_EQ(result, 0u);
  EXPECT_TRUE(m.state->done);
  const std::vector<std::string> expected = {
      first,
      "Device: Speakers (HD Audio)\r\nControl: Chat : Volume =  20 [Mute]\r\n",
      "Device: Microphone (HD Audio)\r\nControl: Microphone (HD Audio) : Volume =  100\r\n"
      "Control: Mic In : Volume =   0 [Mute]\r\n",
      "",
  };
  EXPECT_EQ(seen, expected);
  EXPECT_FLOAT_EQ(m.speakers.device.level, 0.31f);
  EXPECT_EQ(m.microphone.capture_mute.mute, TRUE);
  EXPECT_FLOAT_EQ(m.microphone.device.level, 1.0f);
  // Set once when it opened, then left to the user.
  EXPECT_EQ(m.chat.levels_set, std::vector<float>{0.2f});
  EXPECT_FLOAT_EQ(chat_level_after_the_user, 0.9f);
  EXPECT_EQ(chat_mute_after_the_user, FALSE);
  EXPECT_TRUE(m.other.levels_set.empty());
  EXPECT_TRUE(m.other.mutes_set.empty());
  // The sessions were listed before each registration, and registered anew once the
  // microphone had come back.
  EXPECT_GE(m.audio.world.count("IAudioSessionManager2::RegisterSessionNotification"), 2u);
  m.end();
}

TEST(keep_ending, a_close_sent_to_its_window_ends_the_keeper_with_0_as_taskkill_asks) {
  keep_machine m;
  const std::string first = restore_lines(m);
  stdout_pipe out;
  std::string seen;
  bool closed = false;
  const uint32_t result = keep_with(m, out, [&](DWORD keeper, const std::atomic<bool>& finished) {
    seen = out.read_lines(lines_in(first));
    if (const HWND window = loop_window(keeper)) {
      PostMessageW(window, WM_CLOSE, 0, 0);
      closed = true;
    }
    for (int tries = 0; tries < 10000 && !finished; ++tries)
      Sleep(1);
    if (!finished) {
      ADD_FAILURE() << "the keeper still runs after WM_CLOSE";
      PostThreadMessageW(keeper, WM_QUIT, 0, 0);
    }
  });
  EXPECT_TRUE(closed);
  EXPECT_EQ(seen, first);
  EXPECT_EQ(result, 0u);
  m.end();
}

TEST(keep_start, ends_with_40006_after_the_first_restore_only_when_nothing_can_tell_of_changes) {
  struct deaf_case {
    const char* name;
    std::vector<const char*> failing;
    uint32_t result;
  } const cases[] = {
      {"neither devices nor sessions",
       {"IMMDeviceEnumerator::RegisterEndpointNotificationCallback",
        "IAudioSessionManager2::RegisterSessionNotification"},
       40006},
      {"devices alone", {"IAudioSessionManager2::RegisterSessionNotification"}, 0},
      {"sessions alone", {"IMMDeviceEnumerator::RegisterEndpointNotificationCallback"}, 0},
  };
  for (const deaf_case& c : cases) {
    SCOPED_TRACE(c.name);
    keep_machine m;
    const std::string first = restore_lines(m);
    for (const char* name : c.failing)
      m.audio.world.fail(name);
    // A keeper that waits is ended by the quit queued now; one that ends leaves it queued.
    PostQuitMessage(0);
    std::string output;
    uint32_t result = 1;
    {
      stdout_capture capture;
      result = m.run();
      output = capture.text();
    }
    EXPECT_EQ(result, c.result);
    MSG message = {};
    EXPECT_EQ(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE, c.result != 0);
    m.audio.world.clear_faults();
    // The lines of the restore came first, with the profile's values set.
    EXPECT_EQ(output.substr(0, first.size()), first);
    EXPECT_EQ(output.substr(first.size()), c.result != 0 ? "Device control failed." : "");
    EXPECT_FLOAT_EQ(m.speakers.device.level, 0.31f);
    m.end();
  }
}

TEST(keep_start, a_source_that_is_no_report_is_refused_as_by_the_restore_and_registers_nothing) {
  keep_machine m;
  const std::wstring not_a_report = keep_machine::write_profile("{\"version\": 1}");
  std::string error;
  uint32_t result = 1;
  {
    stdout_capture capture(stderr);
    result = run_as_entry(*m.state, {L"-k", not_a_report.c_str()});
    error = capture.text();
  }
  DeleteFileW(not_a_report.c_str());
  EXPECT_EQ(result, 40005u);
  EXPECT_EQ(error.rfind("Not a report: line ", 0), 0u) << error;
  EXPECT_EQ(m.audio.world.count("IMMDeviceEnumerator::RegisterEndpointNotificationCallback"), 0u);
  EXPECT_EQ(m.audio.world.count("IAudioSessionManager2::RegisterSessionNotification"), 0u);
  EXPECT_FLOAT_EQ(m.speakers.device.level, 0.9f);
  m.end();
}

TEST(keep_output, a_failed_write_ends_the_keeper_with_40008) {
  {
    SCOPED_TRACE("at the first restore");
    keep_machine m;
    failing_stdout failing;
    PostQuitMessage(0);
    EXPECT_EQ(m.run(), 40008u);
    MSG message = {};
    EXPECT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    m.end();
  }
  {
    SCOPED_TRACE("at the first appearance after the reader went away");
    keep_machine m;
    const std::string first = restore_lines(m);
    stdout_pipe out;
    std::string seen;
    const uint32_t result = keep_with(m, out, [&](DWORD keeper, const std::atomic<bool>& finished) {
      seen = out.read_lines(lines_in(first));
      out.close_reader();
      m.sessions.open(m.chat);
      // A keeper that missed the failure would wait on: after a while it is ended here,
      // and its result shows it.
      for (int tries = 0; tries < 10000 && !finished; ++tries)
        Sleep(1);
      if (!finished)
        PostThreadMessageW(keeper, WM_QUIT, 0, 0);
    });
    EXPECT_EQ(seen, first);
    EXPECT_EQ(result, 40008u);
    // The change was made; only its line could not be written.
    EXPECT_EQ(m.chat.levels_set, std::vector<float>{0.2f});
    m.end();
  }
}

// Ends the keeper with Ctrl+C from the thread outside and reads what is left: a keeper that
// missed it is ended by a last-resort quit.
std::string end_with_ctrl_c(stdout_pipe& out, DWORD keeper, bool& ended) {
  ended = console_event(CTRL_C_EVENT);
  if (!ended)
    PostThreadMessageW(keeper, WM_QUIT, 0, 0);
  return out.read_lines(1);
}

TEST(keep_appearances, a_session_that_closes_and_opens_again_in_its_process_is_set_each_time) {
  keep_machine m;
  const std::string first = restore_lines(m);
  stdout_pipe out;
  std::vector<std::string> seen;
  bool ended = false;
  const uint32_t result = keep_with(m, out, [&](DWORD keeper, const std::atomic<bool>&) {
    seen.push_back(out.read_lines(lines_in(first)));
    for (int opening = 0; opening < 3; ++opening) {
      m.sessions.open(m.chat);
      seen.push_back(out.read_lines(opening == 0 ? 2 : 1));
      wait_until_idle(keeper);
      // The user turns it up; then the program closes its sound, which nothing tells of, and
      // opens it again at the level it had.
      m.chat.level = 0.9f;
      m.chat.mute = FALSE;
      m.chat.absent = true;
    }
    seen.push_back(end_with_ctrl_c(out, keeper, ended));
  });
  EXPECT_TRUE(ended);
  EXPECT_EQ(result, 0u);
  const std::string chat_line = "Control: Chat : Volume =  20 [Mute]\r\n";
  const std::vector<std::string> expected = {first, "Device: Speakers (HD Audio)\r\n" + chat_line,
                                             chat_line, chat_line, ""};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(m.chat.levels_set, (std::vector<float>{0.2f, 0.2f, 0.2f}));
  m.end();
}

TEST(keep_appearances, every_session_of_a_program_of_the_profile_gets_its_level) {
  keep_machine m;
  // A second instance of the chat, then a hundred sessions of one more, each at Windows' level.
  fakes::fake_session& second = m.sessions.add(L"Chat", gone + 1);
  second.absent = true;
  std::vector<fakes::fake_session*> many;
  for (int i = 0; i < 100; ++i) {
    fakes::fake_session& session = m.sessions.add(L"Chat", gone + 2);
    session.absent = true;
    many.push_back(&session);
  }
  const std::string first = restore_lines(m);
  stdout_pipe out;
  std::vector<std::string> seen;
  bool ended = false;
  const std::string chat_line = "Control: Chat : Volume =  20 [Mute]\r\n";
  const uint32_t result = keep_with(m, out, [&](DWORD keeper, const std::atomic<bool>&) {
    seen.push_back(out.read_lines(lines_in(first)));
    m.sessions.open(m.chat);
    seen.push_back(out.read_lines(2));
    wait_until_idle(keeper);
    m.sessions.open(second);
    seen.push_back(out.read_lines(1));
    std::string lines;
    for (fakes::fake_session* session : many) {
      wait_until_idle(keeper);
      m.sessions.open(*session);
      lines += out.read_lines(1);
    }
    seen.push_back(lines);
    wait_until_idle(keeper);
    seen.push_back(end_with_ctrl_c(out, keeper, ended));
  });
  EXPECT_TRUE(ended);
  EXPECT_EQ(result, 0u);
  std::string hundred;
  for (int i = 0; i < 100; ++i)
    hundred += chat_line;
  const std::vector<std::string> expected = {first, "Device: Speakers (HD Audio)\r\n" + chat_line,
                                             chat_line, hundred, ""};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(second.levels_set, std::vector<float>{0.2f});
  EXPECT_EQ(second.mute, TRUE);
  for (const fakes::fake_session* session : many) {
    EXPECT_EQ(session->levels_set, std::vector<float>{0.2f});
    EXPECT_EQ(session->mute, TRUE);
  }
  m.end();
}

TEST(keep_appearances, the_device_line_comes_before_a_session_after_the_default_lines) {
  keep_machine m;
  const std::string first = restore_lines(m);
  // The restore ended with the microphone's default line.
  ASSERT_NE(first.find("Default: Microphone (HD Audio)\r\n"), std::string::npos) << first;
  stdout_pipe out;
  std::vector<std::string> seen;
  bool ended = false;
  const uint32_t result = keep_with(m, out, [&](DWORD keeper, const std::atomic<bool>&) {
    seen.push_back(out.read_lines(lines_in(first)));
    m.recordings.open(m.recorder);
    seen.push_back(out.read_lines(2));
    seen.push_back(end_with_ctrl_c(out, keeper, ended));
  });
  EXPECT_TRUE(ended);
  EXPECT_EQ(result, 0u);
  const std::vector<std::string> expected = {
      first, "Device: Microphone (HD Audio)\r\nControl: Recorder : Volume =  40\r\n", ""};
  EXPECT_EQ(seen, expected);
  m.end();
}

TEST(keep_failures, each_refusal_is_named_when_it_happens_and_the_keeper_ends_with_40006) {
  struct refusal_case {
    const char* name;
    const char* method;
    bool at_first_restore;
    const char* error;
  } const cases[] = {
      {"at the first restore", "IAudioEndpointVolume::SetMasterVolumeLevelScalar", true,
       "Refused, not restored: $\"Speakers (HD Audio)\" m\n"},
      {"at an opening", "ISimpleAudioVolume::SetMasterVolume", false,
       "Refused, not restored: $\"Speakers (HD Audio)\" @\"Chat\"\n"},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.name);
    keep_machine m;
    const std::string first = restore_lines(m);
    m.speakers.device.level = 0.9f;
    if (c.at_first_restore)
      m.audio.world.fail(c.method, 0, 1);
    stdout_pipe out;
    std::vector<std::string> seen;
    std::string errors_before_the_end;
    bool ended = false;
    std::string errors;
    uint32_t result = 1;
    {
      stdout_capture error_capture(stderr);
      result = keep_with(m, out, [&](DWORD keeper, const std::atomic<bool>&) {
        seen.push_back(out.read_lines(lines_in(first)));
        wait_until_idle(keeper);
        if (!c.at_first_restore) {
          m.audio.world.fail(c.method, 0, 1);
          m.chat.level = 0.9f;
          m.sessions.open(m.chat);
          seen.push_back(out.read_lines(2));
          wait_until_idle(keeper);
        }
        seen.push_back(end_with_ctrl_c(out, keeper, ended));
      });
      errors = error_capture.text();
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(result, 40006u);
    // The chat was not there yet at the first restore: that is no failure, and it is named as
    // missing.
    EXPECT_NE(errors.find("Not found, not restored: $\"Speakers (HD Audio)\" @\"Chat\"\n"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
    ASSERT_FALSE(seen.empty());
    if (!c.at_first_restore) {
      EXPECT_EQ(seen[0], first);
      EXPECT_EQ(seen[1], "Device: Speakers (HD Audio)\r\nControl: Chat : Volume =  90 [Mute]\r\n");
    }
    EXPECT_EQ(seen.back(), "Device control failed.");
    m.end();
  }
}

TEST(keep_failures, a_first_restore_that_reaches_no_audio_service_ends_with_40006_as_the_restore) {
  // Every call of the service fails after the first few: the keeper neither restores nor waits.
  for (std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    SCOPED_TRACE(after);
    keep_machine m;
    m.audio.world.fail("*", after);
    // A keeper that waits is ended by the quit queued now; one that ends leaves it queued.
    PostQuitMessage(0);
    std::string output;
    uint32_t result = 1;
    {
      stdout_capture capture;
      result = m.run();
      output = capture.text();
    }
    EXPECT_EQ(result, 40006u);
    MSG message = {};
    EXPECT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    m.audio.world.clear_faults();
    EXPECT_EQ(output, "Device control failed.");
    EXPECT_FLOAT_EQ(m.speakers.device.level, 0.9f);
    // The endpoint callback's unregistration may have been refused too: the audio system keeps
    // it then, and every double is back all the same.
    m.state.reset();
    m.registration.reset();
    EXPECT_TRUE(m.sessions.notifications().empty());
    expect_each_released_once(m.audio.world);
  }
}

// The step that leaves the process on a console close, in place of ExitProcess: it notes the
// code it was given.
std::atomic<UINT> left_with{12345};
void note_leaving(UINT code) {
  left_with = code;
}

TEST(keep_failures, a_console_close_leaves_with_the_code_the_keeper_ends_with) {
  keep_machine m;
  const std::string first = restore_lines(m);
  left_with = 12345;
  const leave_step previous = use_leave_step(&note_leaving);
  stdout_pipe out;
  std::string errors;
  uint32_t result = 1;
  bool handled = false;
  {
    stdout_capture error_capture(stderr);
    result = keep_with(m, out, [&](DWORD keeper, const std::atomic<bool>& finished) {
      out.read_lines(lines_in(first));
      wait_until_idle(keeper);
      m.audio.world.fail("ISimpleAudioVolume::SetMute", 0, 1);
      m.sessions.open(m.chat);
      out.read_lines(2);
      wait_until_idle(keeper);
      // On the console's own thread, as the system calls it; it returns once it has left.
      std::thread close([&] { handled = loop_console_control(CTRL_CLOSE_EVENT) != FALSE; });
      close.join();
      for (int tries = 0; tries < 10000 && !finished; ++tries)
        Sleep(1);
      if (!finished)
        PostThreadMessageW(keeper, WM_QUIT, 0, 0);
    });
    errors = error_capture.text();
  }
  use_leave_step(previous);
  EXPECT_TRUE(handled);
  EXPECT_EQ(result, 40006u);
  EXPECT_EQ(left_with.load(), 40006u);
  EXPECT_NE(errors.find("Refused, not restored: $\"Speakers (HD Audio)\" @\"Chat\""),
            std::string::npos)
      << errors;
  m.end();
}

} // namespace
