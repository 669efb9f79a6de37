// -w against the doubles: the starting lines, a line for each change as it comes, changes
// queued together, device lines, the end from the console, output failures, and the ledger.

#include "front/command_state.h"
#include "front/ending.h"
#include "front/options.h"
#include "front/watch/watch.h"
#include "mixer/zo_mxr_ca.h"

#include "fake_topology.h"
#include "support/ledger.h"
#include "support/recording_mixer.h"
#include "support/run_captured.h"
#include "support/stdout_capture.h"
#include "support/stdout_pipe.h"
#include "support/test_text.h"
#include "support/test_windows.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using zolib::mxr::zo_mxr_ca;

// The HD-audio codec's playback and recording devices, in that order, and the command state of
// one run over them.
struct codec_machine {
  fakes::fake_audio audio;
  fakes::hd_audio_playback_parts speakers = fakes::hd_audio_playback(audio);
  fakes::hd_audio_recording_parts microphone = fakes::hd_audio_recording(audio);
  std::unique_ptr<command_state> state = std::make_unique<command_state>();

  codec_machine() {
    state->code_page = CP_UTF8;
    state->mixer = std::make_unique<zo_mxr_ca>(audio.new_enumerator());
  }

  // The arguments as the entry runs them: up to a failure or an option.
  uint32_t run(std::initializer_list<const wchar_t*> arguments) {
    return run_as_entry(*state, arguments);
  }

  // The change callback that the watch's master control of a device registered.
  static IAudioEndpointVolumeCallback* master_callback(const fakes::fake_device& device) {
    for (const fakes::fake_endpoint_volume* volume : device.volumes())
      if (!volume->callbacks().empty())
        return volume->callbacks()[0];
    return nullptr;
  }
  static void notify_master(const fakes::fake_device& device) {
    AUDIO_VOLUME_NOTIFICATION_DATA data = {};
    if (IAudioEndpointVolumeCallback* callback = master_callback(device))
      callback->OnNotify(&data);
  }

  // Tears the run down as the entry does; every interface the doubles gave out is back.
  void end() {
    state.reset();
    expect_each_released_once(audio.world);
  }
};

// Every control of both devices as the watch starts: the master first, then the numbered
// controls in unit order. Masters read 100; the playback units sit at 0 dB, which is 100 on the
// master's range and 25 on an input's -46.5..12 dB; on the recording side Mic Boost is at the
// bottom of its 0..30 dB range and Capture Volume at 0 dB of -17.25..30 dB.
const char* const speakers_device_line = "Device: Speakers (HD Audio)\r\n";
const char* const speakers_numbered = "Control: Speakers : Volume =  100\r\n"
                                      "Control:  : Volume =  25\r\n"
                                      "Control: Line In : Volume =  25\r\n"
                                      "Control: CD In : Volume =  25\r\n"
                                      "Control: Mic In : Volume =  25\r\n";
const std::string speakers_lines = std::string(speakers_device_line) +
                                   "Control: Speakers (HD Audio) : Volume =  100\r\n" +
                                   speakers_numbered;
const std::string microphone_lines = "Device: Microphone (HD Audio)\r\n"
                                     "Control: Microphone (HD Audio) : Volume =  100\r\n"
                                     "Control: Mic In : Volume =   0\r\n";

// Ends the watch of this thread once everything queued now has been handled.
void quit_after_the_queue() {
  PostQuitMessage(0);
}

TEST(watch_start, prints_every_control_of_every_device_and_registers_each) {
  codec_machine m;
  quit_after_the_queue();
  uint32_t result = 1;
  EXPECT_EQ(run_captured(*m.state, {L"-w"}, &result), speakers_lines + microphone_lines);
  EXPECT_EQ(result, 0u);
  EXPECT_TRUE(m.state->done);
  // One master and five numbered controls, one of them with a volume only; one master and
  // the microphone's controls.
  EXPECT_EQ(m.audio.world.count("IAudioEndpointVolume::RegisterControlChangeNotify"), 2u);
  EXPECT_EQ(m.audio.world.count("IAudioEndpointVolume::UnregisterControlChangeNotify"), 2u);
  EXPECT_EQ(m.audio.world.count("IPart::RegisterControlChangeCallback"),
            m.audio.world.count("IPart::UnregisterControlChangeCallback"));
  m.end();
}

TEST(watch_start, a_device_chosen_before_is_watched_alone_under_its_own_device_line) {
  struct chosen_case {
    const char* name;
    std::initializer_list<const wchar_t*> arguments;
    std::string output;
  } const cases[] = {
      {"by name", {L"$Micro", L"-w"}, microphone_lines},
      {"the default",
       {L"m50", L"-w"},
       std::string(speakers_device_line) + "Control: Speakers (HD Audio) : Volume =  50\r\n" +
           "Control: Speakers (HD Audio) : Volume =  50\r\n" + speakers_numbered},
  };
  for (const chosen_case& c : cases) {
    SCOPED_TRACE(c.name);
    codec_machine m;
    quit_after_the_queue();
    uint32_t result = 1;
    EXPECT_EQ(run_captured(*m.state, c.arguments, &result), c.output);
    EXPECT_EQ(result, 0u);
    m.end();
  }
}

TEST(watch_start, looks_the_chosen_device_up_again_as_it_was_chosen_with_the_window) {
  struct lookup_case {
    std::initializer_list<const wchar_t*> arguments;
    std::vector<std::string> lookups;
  } const cases[] = {
      {{L"$Spe", L"-w"}, {"get_device_by_name(Spe)", "get_device_by_name(Spe,window)"}},
      {{L"$\"\"", L"-w"}, {"get_device_by_name(null)", "get_device_by_name(null,window)"}},
      {{L"m", L"-w"}, {"get_device_by_name(null)", "get_device_by_name(null,window)"}},
  };
  for (const lookup_case& c : cases) {
    command_state state;
    state.code_page = CP_UTF8;
    recording_mixer* mixer = new recording_mixer;
    state.mixer.reset(mixer);
    quit_after_the_queue();
    uint32_t result = 1;
    const std::string output = run_captured(state, c.arguments, &result);
    ASSERT_EQ(result, 0u);
    std::vector<std::string> lookups;
    for (const std::string& call : mixer->log)
      if (call.rfind("get_device_by_name", 0) == 0)
        lookups.push_back(call);
    EXPECT_EQ(lookups, c.lookups);
    // The device line once, then the master and the five numbered controls.
    EXPECT_EQ(output.rfind("Device: Speakers\r\n", 0), 0u) << output;
    EXPECT_EQ(output.find("Device:", 1), std::string::npos) << output;
  }
}

TEST(watch_start, nothing_to_watch_is_a_failed_device_control) {
  struct empty_case {
    const char* name;
    void (*set_up)(fakes::fake_audio& audio);
    std::initializer_list<const wchar_t*> arguments;
    std::string output;
  } const cases[] = {
      {"no devices", [](fakes::fake_audio&) {}, {L"-w"}, ""},
      {"a device without any control",
       [](fakes::fake_audio& audio) {
         audio.add_device(L"Bare", eRender).has_endpoint_volume = false;
       },
       {L"-w"},
       ""},
      {"a chosen device without any control",
       [](fakes::fake_audio& audio) {
         fakes::fake_device& bare = audio.add_device(L"Bare", eRender);
         bare.has_endpoint_volume = false;
         audio.set_default(eRender, &bare);
       },
       {L"", L"-w"},
       "Device: Bare\r\n"},
  };
  for (const empty_case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::fake_audio audio;
    c.set_up(audio);
    command_state state;
    state.code_page = CP_UTF8;
    state.mixer = std::make_unique<zo_mxr_ca>(audio.new_enumerator());
    // Should the watch wait all the same, this ends it.
    quit_after_the_queue();
    uint32_t result = 0;
    EXPECT_EQ(run_captured(state, c.arguments, &result), c.output);
    EXPECT_EQ(result, 40006u);
    // The quit is still queued: the watch never waited.
    MSG message = {};
    EXPECT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    end_run(state);
    expect_each_released_once(audio.world);
  }
}

TEST(watch_changes, changes_queued_together_give_one_line_per_control_read_after_the_last) {
  codec_machine m;
  // Once the speakers' lines are out, while the microphone's are printed, a burst of changes
  // comes in before the loop has looked at any.
  bool burst = false;
  const fakes::fake_object* microphone_master = nullptr;
  m.audio.world.on_call = [&](const fakes::fake_object& object, const char* name) {
    if (burst || std::string(name) != "IAudioEndpointVolume::GetMute")
      return;
    if (!microphone_master && !m.microphone.device.volumes().empty())
      microphone_master = m.microphone.device.volumes().back();
    if (&object != microphone_master)
      return;
    burst = true;
    m.speakers.device.level = 0.3f;
    codec_machine::notify_master(m.speakers.device);
    m.speakers.master_mute.mute = TRUE;
    m.speakers.master_mute.notify_all();
    m.speakers.master_volume.levels = {-96.0f, -96.0f};
    m.speakers.master_volume.notify_all();
    m.speakers.master_mute.notify_all();
    // Not any watched control's: no line.
    PostThreadMessageW(GetCurrentThreadId(), MM_MIXM_CONTROL_CHANGE, 0x1234, 0);
    PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
    m.speakers.line_mute.notify_all();
    m.speakers.device.level = 0.55f;
    codec_machine::notify_master(m.speakers.device);
    m.speakers.master_volume.notify_all();
  };
  quit_after_the_queue();
  uint32_t result = 1;
  const std::string output = run_captured(*m.state, {L"-w"}, &result);
  EXPECT_EQ(result, 0u);
  m.audio.world.on_call = nullptr;
  ASSERT_TRUE(burst);
  EXPECT_EQ(output, speakers_lines + microphone_lines +
                        "Device: Speakers (HD Audio)\r\n"
                        "Control: Speakers (HD Audio) : Volume =  55\r\n"
                        "Control: Speakers : Volume =   0 [Mute]\r\n"
                        "Control: Line In : Volume =  25\r\n");
  m.end();
}

// Runs `-w` on this thread while `outside` acts on another one, as the audio service and the
// console would; `outside` gets the thread to post a last-resort quit to, so that a watch that
// missed its end cannot hang the test.
uint32_t
watch_with(codec_machine& m, stdout_pipe& out,
           const std::function<void(DWORD watcher, const std::atomic<bool>& finished)>& outside) {
  const DWORD watcher = GetCurrentThreadId();
  MSG message = {};
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE); // this thread's queue, for that quit
  std::atomic<bool> finished{false};
  std::thread other(outside, watcher, std::cref(finished));
  const uint32_t result = m.run({L"-w"});
  finished = true;
  out.close_writer();
  other.join();
  return result;
}

TEST(watch_changes, each_change_prints_as_it_comes_until_the_console_ends_the_watch) {
  const int starting_lines = lines_in(speakers_lines) + lines_in(microphone_lines);
  for (const DWORD event : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}}) {
    SCOPED_TRACE(event);
    codec_machine m;
    stdout_pipe out;
    std::vector<std::string> seen;
    bool ended = false;
    bool other_events_taken = true;
    const uint32_t result = watch_with(m, out, [&](DWORD watcher, const std::atomic<bool>&) {
      seen.push_back(out.read_lines(starting_lines));
      // Each change waits for its line, so that the watch reads a state nobody writes.
      m.speakers.device.level = 0.3f;
      codec_machine::notify_master(m.speakers.device);
      seen.push_back(out.read_lines(2));
      m.microphone.capture_mute.mute = TRUE;
      m.microphone.capture_mute.notify_all();
      seen.push_back(out.read_lines(2));
      m.microphone.mic_boost.levels = {30.0f, 30.0f};
      m.microphone.mic_boost.notify_all();
      seen.push_back(out.read_lines(1));
      other_events_taken = loop_console_control(CTRL_LOGOFF_EVENT) ||
                           loop_console_control(CTRL_SHUTDOWN_EVENT) || loop_console_control(12345);
      m.speakers.device.mute = TRUE;
      codec_machine::notify_master(m.speakers.device);
      seen.push_back(out.read_lines(2));
      ended = console_event(event);
      if (!ended)
        PostThreadMessageW(watcher, WM_QUIT, 0, 0);
      seen.push_back(out.read_lines(1)); // the end of the pipe: nothing more
    });
    EXPECT_TRUE(ended);
    EXPECT_FALSE(other_events_taken);
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(m.state->done);
    const std::vector<std::string> expected = {
        speakers_lines + microphone_lines,
        "Device: Speakers (HD Audio)\r\nControl: Speakers (HD Audio) : Volume =  30\r\n",
        "Device: Microphone (HD Audio)\r\nControl: Mic In : Volume =   0 [Mute]\r\n",
        "Control: Mic In : Volume =  100 [Mute]\r\n",
        "Device: Speakers (HD Audio)\r\nControl: Speakers (HD Audio) : Volume =  30 [Mute]\r\n",
        "",
    };
    EXPECT_EQ(seen, expected);
    m.end();
    // The handler is gone with the watch.
    EXPECT_FALSE(loop_console_control(event));
  }
}

// The step that leaves the process, in place of ExitProcess while it lives: it notes the exit
// code and what the doubles still gave out at that moment, and then, given the watching thread,
// ends the watch's loop as the process's end would (a console close has ended it already).
class leave_recorder {
public:
  explicit leave_recorder(const fakes::fake_world& world, DWORD watcher = 0) {
    current = this;
    this->world = &world;
    this->watcher = watcher;
    previous = use_leave_step(&leave_recorder::leave);
  }
  leave_recorder(const leave_recorder&) = delete;
  leave_recorder& operator=(const leave_recorder&) = delete;
  ~leave_recorder() {
    use_leave_step(previous);
    current = nullptr;
  }

  std::atomic<int> leaves{0};
  std::atomic<UINT> exit_code{12345};
  std::atomic<long> outstanding_then{-1};

private:
  static void leave(UINT code) {
    leave_recorder& self = *current;
    self.exit_code = code;
    self.outstanding_then = self.world->outstanding();
    ++self.leaves;
    if (self.watcher)
      PostThreadMessageW(self.watcher, WM_QUIT, 0, 0);
  }

  static leave_recorder* current;
  const fakes::fake_world* world = nullptr;
  DWORD watcher = 0;
  leave_step previous = nullptr;
};
leave_recorder* leave_recorder::current = nullptr;

TEST(watch_ending, the_console_closing_releases_everything_and_leaves_the_process_with_0) {
  codec_machine m;
  stdout_pipe out;
  const leave_recorder leaving(m.audio.world);
  std::string seen;
  bool handler_returned = false;
  const uint32_t result = watch_with(m, out, [&](DWORD watcher, const std::atomic<bool>&) {
    seen = out.read_lines(lines_in(speakers_lines + microphone_lines));
    // On the console's own thread, as the system calls it; it returns only after leaving.
    std::thread close([&] { handler_returned = loop_console_control(CTRL_CLOSE_EVENT) != FALSE; });
    close.join();
    if (leaving.leaves == 0)
      PostThreadMessageW(watcher, WM_QUIT, 0, 0);
  });
  EXPECT_EQ(seen, speakers_lines + microphone_lines);
  EXPECT_TRUE(handler_returned);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(leaving.leaves, 1);
  EXPECT_EQ(leaving.exit_code, 0u);
  // The watch, its devices and the mixer with its enumerator were gone before the process was
  // left.
  EXPECT_EQ(leaving.outstanding_then, 0);
  m.end();
}

TEST(watch_ending, logoff_and_shutdown_release_everything_and_leave_the_process_with_0) {
  struct session_end_case {
    const char* name;
    LPARAM reason;
  } const cases[] = {{"logoff", static_cast<LPARAM>(ENDSESSION_LOGOFF)}, {"shutdown", 0}};
  for (const session_end_case& c : cases) {
    SCOPED_TRACE(c.name);
    codec_machine m;
    stdout_pipe out;
    const leave_recorder leaving(m.audio.world, GetCurrentThreadId());
    std::vector<std::string> seen;
    LRESULT agreed = 0;
    int leaves_before_the_end = -1;
    const uint32_t result = watch_with(m, out, [&](DWORD watcher, const std::atomic<bool>&) {
      seen.push_back(out.read_lines(lines_in(speakers_lines + microphone_lines)));
      const HWND window = loop_window(watcher);
      if (!window) {
        ADD_FAILURE() << "no window of the watch";
        PostThreadMessageW(watcher, WM_QUIT, 0, 0);
        return;
      }
      // Asked first: it agrees and goes on. An end that another program called off changes
      // nothing either.
      agreed = SendMessageW(window, WM_QUERYENDSESSION, 0, c.reason);
      SendMessageW(window, WM_ENDSESSION, FALSE, c.reason);
      leaves_before_the_end = leaving.leaves;
      m.speakers.device.level = 0.3f;
      codec_machine::notify_master(m.speakers.device);
      seen.push_back(out.read_lines(2));
      // The session ends as soon as the answer is given: it is the last moment.
      SendMessageW(window, WM_ENDSESSION, TRUE, c.reason);
      if (leaving.leaves == 0)
        PostThreadMessageW(watcher, WM_QUIT, 0, 0);
    });
    EXPECT_EQ(agreed, TRUE);
    EXPECT_EQ(leaves_before_the_end, 0);
    const std::vector<std::string> expected = {
        speakers_lines + microphone_lines,
        "Device: Speakers (HD Audio)\r\nControl: Speakers (HD Audio) : Volume =  30\r\n"};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(leaving.leaves, 1);
    EXPECT_EQ(leaving.exit_code, 0u);
    EXPECT_EQ(leaving.outstanding_then, 0);
    m.end();
  }
}

TEST(watch_start, a_watch_whose_controls_can_register_no_callback_ends_with_40006_after_its_start) {
  struct registration_case {
    const char* name;
    std::vector<const char*> refused;
    uint32_t result;
  } const cases[] = {
      {"every registration refused",
       {"IAudioEndpointVolume::RegisterControlChangeNotify",
        "IPart::RegisterControlChangeCallback"},
       40006u},
      {"the masters refused, the parts taken",
       {"IAudioEndpointVolume::RegisterControlChangeNotify"},
       0u},
      {"the parts refused, the masters taken", {"IPart::RegisterControlChangeCallback"}, 0u},
  };
  for (const registration_case& c : cases) {
    SCOPED_TRACE(c.name);
    codec_machine m;
    for (const char* name : c.refused)
      m.audio.world.fail(name);
    quit_after_the_queue();
    uint32_t result = 1;
    EXPECT_EQ(run_captured(*m.state, {L"-w"}, &result), speakers_lines + microphone_lines);
    EXPECT_EQ(result, c.result);
    // A watch that heard nothing never waited: the quit is still queued.
    MSG message = {};
    EXPECT_EQ(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE,
              c.result != 0u);
    m.audio.world.clear_faults();
    m.end();
  }
}

// The newest endpoint volume of the device that has a callback registered: the one that the
// watch took last.
IAudioEndpointVolumeCallback* newest_master_callback(const fakes::fake_device& device) {
  const auto& volumes = device.volumes();
  for (auto volume = volumes.rbegin(); volume != volumes.rend(); ++volume)
    if (!(*volume)->callbacks().empty())
      return (*volume)->callbacks().back();
  return nullptr;
}

TEST(watch_ending, a_close_sent_to_its_window_ends_the_watch_as_ctrl_c_does) {
  codec_machine m;
  stdout_pipe out;
  std::string seen;
  bool closed = false;
  const uint32_t result = watch_with(m, out, [&](DWORD watcher, const std::atomic<bool>& finished) {
    seen = out.read_lines(lines_in(speakers_lines + microphone_lines));
    if (const HWND window = loop_window(watcher)) {
      SendMessageW(window, WM_CLOSE, 0, 0);
      closed = true;
    }
    for (int tries = 0; tries < 10000 && !finished; ++tries)
      Sleep(1);
    if (!finished) {
      ADD_FAILURE() << "the watch still runs after WM_CLOSE";
      PostThreadMessageW(watcher, WM_QUIT, 0, 0);
    }
  });
  EXPECT_TRUE(closed);
  EXPECT_EQ(seen, speakers_lines + microphone_lines);
  EXPECT_EQ(result, 0u);
  m.end();
}

TEST(watch_devices, a_device_that_goes_is_not_read_and_one_that_comes_back_is_watched_anew) {
  codec_machine m;
  stdout_pipe out;
  std::vector<std::string> seen;
  const uint32_t result = watch_with(m, out, [&](DWORD watcher, const std::atomic<bool>&) {
    seen.push_back(out.read_lines(lines_in(speakers_lines + microphone_lines)));
    IAudioEndpointVolumeCallback* const first_master = newest_master_callback(m.speakers.device);
    m.speakers.device.set_state(DEVICE_STATE_UNPLUGGED);
    m.audio.notify_state(m.speakers.device);
    // A change that was under way as the device went: its control answers no more, and no
    // line comes of it.
    AUDIO_VOLUME_NOTIFICATION_DATA data = {};
    if (first_master)
      first_master->OnNotify(&data);
    m.speakers.master_mute.notify_all();
    m.microphone.device.mute = TRUE;
    codec_machine::notify_master(m.microphone.device);
    seen.push_back(out.read_lines(1));
    m.speakers.device.level = 0.3f;
    m.speakers.device.set_state(DEVICE_STATE_ACTIVE);
    m.audio.notify_state(m.speakers.device);
    seen.push_back(out.read_lines(lines_in(speakers_lines)));
    m.speakers.device.mute = TRUE;
    AUDIO_VOLUME_NOTIFICATION_DATA again = {};
    if (IAudioEndpointVolumeCallback* master = newest_master_callback(m.speakers.device))
      master->OnNotify(&again);
    seen.push_back(out.read_lines(1));
    PostThreadMessageW(watcher, WM_QUIT, 0, 0);
  });
  EXPECT_EQ(result, 0u);
  const std::string speakers_back = std::string(speakers_device_line) +
                                    "Control: Speakers (HD Audio) : Volume =  30\r\n" +
                                    speakers_numbered;
  const std::vector<std::string> expected = {
      speakers_lines + microphone_lines,
      "Control: Microphone (HD Audio) : Volume =  100 [Mute]\r\n",
      speakers_back,
      "Control: Speakers (HD Audio) : Volume =  30 [Mute]\r\n",
  };
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(m.audio.world.count("IMMDeviceEnumerator::RegisterEndpointNotificationCallback"), 1u);
  EXPECT_EQ(m.audio.world.count("IMMDeviceEnumerator::UnregisterEndpointNotificationCallback"), 1u);
  EXPECT_TRUE(m.audio.clients().empty());
  m.end();
}

TEST(watch_devices, with_every_device_watched_a_device_that_becomes_active_is_watched_too) {
  codec_machine m;
  fakes::fake_device& usb = m.audio.add_device(L"USB Speakers", eRender);
  usb.state = DEVICE_STATE_NOTPRESENT;
  usb.level = 0.6f;
  stdout_pipe out;
  std::vector<std::string> seen;
  const uint32_t result = watch_with(m, out, [&](DWORD watcher, const std::atomic<bool>&) {
    seen.push_back(out.read_lines(lines_in(speakers_lines + microphone_lines)));
    usb.set_state(DEVICE_STATE_ACTIVE);
    m.audio.notify_state(usb);
    seen.push_back(out.read_lines(2));
    usb.mute = TRUE;
    codec_machine::notify_master(usb);
    seen.push_back(out.read_lines(1));
    PostThreadMessageW(watcher, WM_QUIT, 0, 0);
  });
  EXPECT_EQ(result, 0u);
  const std::vector<std::string> expected = {
      speakers_lines + microphone_lines,
      "Device: USB Speakers\r\nControl: USB Speakers : Volume =  60\r\n",
      "Control: USB Speakers : Volume =  60 [Mute]\r\n",
  };
  EXPECT_EQ(seen, expected);
  m.end();
}

TEST(watch_output, a_failed_write_ends_the_watch_with_40008) {
  {
    SCOPED_TRACE("at the starting lines");
    codec_machine m;
    failing_stdout failing;
    quit_after_the_queue();
    EXPECT_EQ(m.run({L"-w"}), 40008u);
    MSG message = {};
    EXPECT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    m.end();
  }
  {
    SCOPED_TRACE("at the first change after the reader went away");
    codec_machine m;
    stdout_pipe out;
    std::string seen;
    const uint32_t result =
        watch_with(m, out, [&](DWORD watcher, const std::atomic<bool>& finished) {
          seen = out.read_lines(lines_in(speakers_lines + microphone_lines));
          out.close_reader();
          m.speakers.master_mute.mute = TRUE;
          m.speakers.master_mute.notify_all();
          // A watch that missed the failure would wait on: after a while it is ended here, and
          // its result shows it.
          for (int tries = 0; tries < 10000 && !finished; ++tries)
            Sleep(1);
          if (!finished)
            PostThreadMessageW(watcher, WM_QUIT, 0, 0);
        });
    EXPECT_EQ(seen, speakers_lines + microphone_lines);
    EXPECT_EQ(result, 40008u);
    m.end();
  }
}

} // namespace
