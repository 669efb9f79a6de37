// -e: its lines as data (pure), then the whole run against the doubles: the report line, one
// line for each change as another party makes it, the end, output failures, and the ledger.

#include "front/command_state.h"
#include "front/watch/event_lines.h"

#include "fake_sessions.h"
#include "support/ledger.h"
#include "support/made_mixer.h"
#include "support/run_captured.h"
#include "support/stdout_pipe.h"
#include "support/test_windows.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

// Built from the length, so the comparison does not rely on a terminating NUL and a stray NUL
// inside the text would show.
std::string text_of(const narrow_text& out) {
  return std::string(out.text(), out.length());
}

// The cases pin the zero padding as well as the order of the fields: month 1 must give "01", and 7
// milliseconds must give ".007", not ".7", which would read as 700.
TEST(event_lines, the_time_is_utc_with_milliseconds) {
  const struct {
    event_time time;
    const char* text;
  } cases[] = {
      {{2027, 1, 4, 8, 23, 45, 120}, "2027-01-04T08:23:45.120Z"},
      {{1999, 12, 31, 23, 59, 59, 999}, "1999-12-31T23:59:59.999Z"},
      {{2030, 6, 1, 0, 0, 0, 7}, "2030-06-01T00:00:00.007Z"},
  };
  for (const auto& c : cases) {
    // The text is 24 characters long, so it fits in the 32 with its terminator. EXPECT_STREQ needs
    // that terminator.
    char text[32] = {};
    format_event_time(c.time, text);
    EXPECT_STREQ(text, c.text);
  }
}

// Every writer gets values made by hand, without a device or a run, and its output is compared as
// text. Comparing text rather than parsed JSON is what fixes the order of the keys, the blanks and
// the number format, which a parsed comparison would let pass.
TEST(event_lines, each_event_is_one_line_of_its_keys_in_order) {
  const event_time time{2027, 1, 4, 8, 23, 45, 120};
  const event_device speakers{L"{0.0.0.00000000}.{a}", L"Speakers \"Desk\"\n"};
  report_level master;
  master.volume = 30;
  master.channels = 1;
  // A value counts only with its flag. Here mute is left alone and the flag is set, so the line
  // shows false; the control below has no flag and shows null.
  master.has_mute = true;
  master.has_scalar = true;
  // 0.3f is about 0.3000000119 when widened to a double. The expected line has 0.3, so the number
  // must be written in the short form of a float.
  master.scalar = 0.3f;
  master.channel_levels.add() = 0.3f;
  master.has_peak = true;
  master.peak = 0.5f;
  report_control line_in;
  line_in.number = 2;
  line_in.name.assign(L"Line In");
  line_in.level.volume = 25;
  line_in.level.channels = 2;
  // The session has neither a scalar nor a peak, so both "level" and "peak" are expected as null
  // although the volume is 20.
  report_session chat;
  chat.name.assign(L"chat.exe");
  chat.pid = 1240;
  chat.volume = 20;
  chat.mute = true;
  // Index 0 is the console role. The other two stay empty, and an empty id is expected as null
  // rather than as "".
  chat.preferred[0].assign(L"{0.0.0.00000000}.{b}");
  chat.state = zolib::mxr::session_state_active;
  report_other_device line_out;
  line_out.id.assign(L"{0.0.0.00000000}.{c}");
  line_out.name.assign(L"Line Out");
  line_out.state = DEVICE_STATE_UNPLUGGED;
  report_device headphones;
  headphones.id.assign(L"{0.0.0.00000000}.{b}");
  headphones.name.assign(L"Headphones");
  headphones.default_roles = zolib::mxr::role_all;
  // Apart from its version the snapshot stays as constructed, which pins the two empty forms:
  // "devices" is an empty list, while "other_devices" is null.
  report_snapshot report;
  report.version.assign(L"1.0.3");

  const std::string begin = R"({"event": )";
  const std::string at = R"(, "time": "2027-01-04T08:23:45.120Z", )";
  const std::string device =
      R"("device": {"id": "{0.0.0.00000000}.{a}", "name": "Speakers \"Desk\"\u000a"}, )";
  // Shared by the four session events: they differ in the event's name alone and carry the same
  // session object.
  const std::string session_value =
      R"({"name": "chat.exe", "pid": 1240, "volume": 20, "mute": true, "level": null, )"
      R"("preferred_device": {"console": "{0.0.0.00000000}.{b}", "multimedia": null, )"
      R"("communications": null}, "state": "active", "peak": null})";
  const struct {
    const char* name;
    std::function<void(narrow_text&)> write;
    std::string line;
  } cases[] = {
      {"report", [&](narrow_text& out) { write_report_event(time, report, out); },
       begin + R"("report")" + at +
           R"("report": {"version": "1.0.3", "devices": [], "other_devices": null}})"},
      {"master", [&](narrow_text& out) { write_master_event(time, speakers, master, out); },
       begin + R"("master")" + at + device +
           R"("master": {"volume": 30, "mute": false, "channels": 1, "level": 0.3, )"
           R"("channel_levels": [0.3], "peak": 0.5}})"},
      {"control", [&](narrow_text& out) { write_control_event(time, speakers, line_in, out); },
       begin + R"("control")" + at + device +
           R"("control": {"number": 2, "name": "Line In", "volume": 25, "mute": null, )"
           R"("channels": 2, "db": [], "ranges": []}})"},
      {"session",
       [&](narrow_text& out) {
         write_session_event(session_event::changed, time, speakers, chat, out);
       },
       begin + R"("session")" + at + device + R"("session": )" + session_value + "}"},
      {"session_opened",
       [&](narrow_text& out) {
         write_session_event(session_event::opened, time, speakers, chat, out);
       },
       begin + R"("session_opened")" + at + device + R"("session": )" + session_value + "}"},
      {"session_closed",
       [&](narrow_text& out) {
         // The state in the line comes from the session, not from the kind of event: this one
         // still says "active" because chat does.
         write_session_event(session_event::closed, time, speakers, chat, out);
       },
       begin + R"("session_closed")" + at + device + R"("session": )" + session_value + "}"},
      {"own_device",
       [&](narrow_text& out) {
         write_session_event(session_event::own_device, time, speakers, chat, out);
       },
       begin + R"("own_device")" + at + device + R"("session": )" + session_value + "}"},
      {"default",
       [&](narrow_text& out) {
         // The true selects the recording flow, and a single role must still come out as a list,
         // ["communications"].
         write_default_event(time, speakers, true, zolib::mxr::role_communications, out);
       },
       begin + R"("default")" + at +
           R"("device": {"id": "{0.0.0.00000000}.{a}", "name": "Speakers \"Desk\"\u000a", )"
           R"("flow": "recording", "default": ["communications"]}})"},
      {"device_active", [&](narrow_text& out) { write_device_active_event(time, headphones, out); },
       begin + R"("device_active")" + at +
           R"("device": {"id": "{0.0.0.00000000}.{b}", "name": "Headphones", )"
           R"("flow": "playback", "default": ["console", "multimedia", "communications"], )"
           R"("master": null, "controls": [], "sessions": null, "topology": []}})"},
      {"device_inactive",
       [&](narrow_text& out) { write_device_inactive_event(time, line_out, out); },
       begin + R"("device_inactive")" + at +
           R"("device": {"id": "{0.0.0.00000000}.{c}", "name": "Line Out", )"
           R"("flow": "playback", "state": "unplugged"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    narrow_text out;
    // Something already in the buffer shows that a writer appends: one that cleared or overwrote
    // it would lose "kept".
    out.append("kept", 4);
    c.write(out);
    // Appended to what was there, one line ending in CR LF, and JSON.
    EXPECT_EQ(text_of(out), "kept" + c.line + "\r\n");
    // With exceptions off, a text that is not JSON gives a discarded value, which is_object() then
    // reports as a failure of this case.
    const json parsed = json::parse(c.line, nullptr, false);
    ASSERT_TRUE(parsed.is_object());
    EXPECT_EQ(parsed["event"], c.name);
  }
}

// The peak meter the program declares itself (mixer/zo_audio_meter.h), against the published
// interface id and method order: GetPeakValue first after IUnknown's three.
TEST(meter_interface, has_the_published_id_and_slot) {
  GUID published = {};
  ASSERT_EQ(IIDFromString(L"{C02216F6-8C67-4B5B-9D00-D008E73E0064}", &published), S_OK);
  EXPECT_EQ(__uuidof(zo_audio_meter), published);
  fakes::fake_audio audio;
  fakes::fake_meter& meter = fakes::attach_meter(audio.add_device(L"Speakers", eRender));
  meter.peak = 0.75f;
  using get_peak_value = HRESULT(STDMETHODCALLTYPE*)(zo_audio_meter*, float*);
  zo_audio_meter* const as_meter = &meter;
  // A COM interface pointer points to an object that starts with the pointer to its method table.
  // Slots 0 to 2 are QueryInterface, AddRef and Release, so slot 3 is the first method of the
  // interface itself.
  void* const* const slots = *reinterpret_cast<void* const* const*>(as_meter);
  float peak = 0.0f;
  // Called through the slot and not by name: a call by name would work with any order of
  // declaration and so prove nothing about the layout. 0.75 is exact in a float, so the peak can
  // be compared for equality.
  EXPECT_EQ(reinterpret_cast<get_peak_value>(slots[3])(as_meter, &peak), S_OK);
  EXPECT_EQ(peak, 0.75f);
  expect_each_released_once(audio.world);
}

// A process id that names no process: its session goes by its display name.
constexpr DWORD gone = 0x7FFFFFF0;

// Speakers (the default, with a meter) where a player plays, a paint program is silent and a
// chat program has not opened its session yet; headphones; a disabled digital output.
struct events_machine {
  // Must stay the first member: the references below are initialised in the order of declaration
  // and refer to objects made through it. The state comes last, so it is destroyed before the
  // doubles it works on.
  fakes::fake_audio audio;
  fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
  fakes::fake_device& headphones = audio.add_device(L"Headphones", eRender);
  fakes::fake_device& digital = audio.add_device(L"Digital", eRender);
  fakes::fake_meter& meter = fakes::attach_meter(speakers);
  fakes::fake_session_manager& sessions = fakes::attach_sessions(speakers);
  fakes::fake_session& player = sessions.add(L"Player", gone);
  fakes::fake_session& paint = sessions.add(L"Paint", gone);
  fakes::fake_session& chat = sessions.add(L"Chat", gone);
  std::unique_ptr<command_state> state = std::make_unique<command_state>();

  // The states are set directly, without a notification, so they are simply what the first report
  // finds: Digital among the other devices, and two sessions, since the absent chat is not listed
  // yet.
  events_machine() {
    audio.set_default(eRender, &speakers);
    digital.state = DEVICE_STATE_DISABLED;
    meter.peak = 0.5f;
    player.level = 0.6f;
    player.peak = 0.25f;
    paint.state = AudioSessionStateInactive;
    chat.absent = true;
    state->code_page = CP_UTF8;
    state->mixer = mixer_making_enumerators(audio);
  }

  // Set the level or the mute before calling this. The data passed is all zeros, so the values
  // expected in the line, such as 30 after a level of 0.3, can only come from reading the device
  // again.
  void notify_master() {
    AUDIO_VOLUME_NOTIFICATION_DATA data = {};
    for (const fakes::fake_endpoint_volume* volume : speakers.volumes())
      for (IAudioEndpointVolumeCallback* callback : volume->callbacks())
        callback->OnNotify(&data);
  }
  // Makes the device the default first, then tells every client once for each role. The run is
  // expected to join these three calls into one line that lists all three roles.
  void notify_defaults(fakes::fake_device& device) {
    audio.set_default(eRender, &device);
    for (IMMNotificationClient* client : audio.clients())
      for (const ERole role : {eConsole, eMultimedia, eCommunications})
        client->OnDefaultDeviceChanged(eRender, role, device.id.c_str());
  }
  // The new state is in place before the clients hear of it, so a client that asks the device on
  // being told gets the new answer.
  void set_state(fakes::fake_device& device, DWORD new_state) {
    device.set_state(new_state);
    audio.notify_state(device);
  }
};

// Runs -e on this thread while outside acts from another, as other programs do; the output
// goes to out.
uint32_t events_with(events_machine& m, stdout_pipe& out,
                     const std::function<void(DWORD events_thread)>& outside) {
  // Taken here, before the other thread starts, because that thread needs the id of this one to
  // post WM_QUIT to it.
  const DWORD events_thread = GetCurrentThreadId();
  MSG message = {};
  // Peeking makes Windows create this thread's message queue. Without a queue, a
  // PostThreadMessageW from the other thread would fail and the message would be lost.
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
  std::thread other(outside, events_thread);
  const uint32_t result = run_as_entry(*m.state, {L"-e"});
  // Before the join, and not after it: outside may be waiting in a read for the end of the pipe,
  // which comes only when the writer is closed. The other way round, both threads would wait for
  // each other.
  out.close_writer();
  other.join();
  return result;
}

// Checks that the text is exactly one line: its first line feed is the last byte and its first CR
// stands right before it. What is not JSON fails the test and comes back as an empty object.
json parsed_line(const std::string& line) {
  EXPECT_GE(line.size(), 2u);
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  EXPECT_EQ(line.find('\r'), line.size() - 2) << line;
  const json parsed = json::parse(line, nullptr, false);
  EXPECT_TRUE(parsed.is_object()) << line;
  EXPECT_TRUE(parsed.contains("time")) << line;
  return parsed.is_object() ? parsed : json::object();
}

TEST(events_run, the_report_then_one_line_for_each_change_in_order) {
  events_machine m;
  stdout_pipe out;
  // Filled by the other thread and read here only after events_with has joined it, so it needs no
  // lock.
  std::vector<json> lines;
  const uint32_t result = events_with(m, out, [&](DWORD events_thread) {
    // Each step waits for its line, so that the loop reads a state nobody writes.
    const auto next = [&] { lines.push_back(parsed_line(out.read_lines(1))); };
    next();
    m.speakers.level = 0.3f;
    m.notify_master();
    next();
    m.speakers.mute = TRUE;
    m.notify_master();
    next();
    m.sessions.open(m.chat);
    next();
    m.chat.level = 0.5f;
    m.chat.tell_volume();
    next();
    // Expiry is what closes a session: this state change is expected as "session_closed", while
    // the change of paint to active below is a plain "session" line.
    m.chat.state = AudioSessionStateExpired;
    m.chat.tell_state();
    next();
    m.paint.state = AudioSessionStateActive;
    m.paint.tell_state();
    next();
    m.notify_defaults(m.headphones);
    next();
    m.set_state(m.headphones, DEVICE_STATE_UNPLUGGED);
    next();
    m.set_state(m.headphones, DEVICE_STATE_ACTIVE);
    next();
    // WM_QUIT ends the loop in the regular way, hence the result 0 below.
    PostThreadMessageW(events_thread, WM_QUIT, 0, 0);
    EXPECT_EQ(out.read_lines(1), ""); // the end of the pipe: nothing more
  });
  EXPECT_EQ(result, 0u);
  // The report and the nine changes. Stops here on a wrong count, since the lines are picked by
  // index below.
  ASSERT_EQ(lines.size(), 10u);

  const json& report = lines[0]["report"];
  EXPECT_EQ(lines[0]["event"], "report");
  // Speakers and Headphones only: Digital is disabled and must appear under "other_devices".
  ASSERT_EQ(report["devices"].size(), 2u);
  EXPECT_EQ(report["devices"][0]["master"]["peak"], 0.5);
  const json& listed = report["devices"][0]["sessions"];
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["state"], "active");
  EXPECT_EQ(listed[0]["peak"], 0.25);
  EXPECT_EQ(listed[1]["state"], "inactive");
  EXPECT_EQ(report["other_devices"],
            json::parse(R"([{"id": ")" + std::string(m.digital.id.begin(), m.digital.id.end()) +
                        R"(", "name": "Digital", "flow": "playback", "state": "disabled"}])"));

  // These strings own the characters that the table below points to, so they must outlive it.
  // Copying wide characters one by one into narrow ones is enough for ids in ASCII.
  const std::string speakers_id(m.speakers.id.begin(), m.speakers.id.end());
  const std::string headphones_id(m.headphones.id.begin(), m.headphones.id.end());
  // One row for each change, in the order they were made: the event, the id of its device, and the
  // one value, found as line[key][field], that the change must show.
  const struct {
    const char* event;
    const char* device_id;
    const char* key;
    const char* field;
    json value;
  } expected[] = {
      {"master", speakers_id.c_str(), "master", "volume", 30},
      {"master", speakers_id.c_str(), "master", "mute", true},
      {"session_opened", speakers_id.c_str(), "session", "name", "Chat"},
      {"session", speakers_id.c_str(), "session", "volume", 50},
      {"session_closed", speakers_id.c_str(), "session", "state", "expired"},
      {"session", speakers_id.c_str(), "session", "state", "active"},
      {"default", headphones_id.c_str(), "device", "default",
       json::array({"console", "multimedia", "communications"})},
      {"device_inactive", headphones_id.c_str(), "device", "state", "unplugged"},
      {"device_active", headphones_id.c_str(), "device", "name", "Headphones"},
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    const json& line = lines[i + 1];
    SCOPED_TRACE(line.dump());
    EXPECT_EQ(line["event"], expected[i].event);
    EXPECT_EQ(line["device"]["id"], expected[i].device_id);
    EXPECT_EQ(line[expected[i].key][expected[i].field], expected[i].value);
  }
  // The session that closed went with its events: nothing of the lines' objects is still held.
  EXPECT_TRUE(m.chat.events.empty());
  // The state lets go of what it holds first; otherwise the ledger would count those objects as
  // not released.
  m.state.reset();
  expect_each_released_once(m.audio.world);
}

// All four kinds of registration fail, so no change could ever reach the run. It must still write
// its report and then return the error instead of waiting.
TEST(events_run, ends_with_40006_after_the_report_when_nothing_registers) {
  events_machine m;
  for (const char* name : {"IAudioEndpointVolume::RegisterControlChangeNotify",
                           "IMMDeviceEnumerator::RegisterEndpointNotificationCallback",
                           "IAudioSessionManager2::RegisterSessionNotification",
                           "IAudioSessionControl::RegisterAudioSessionNotification"})
    m.audio.world.fail(name);
  // Should it wait all the same, this ends it.
  PostQuitMessage(0);
  uint32_t result = 0;
  const std::string output = run_captured(*m.state, {L"-e"}, &result);
  EXPECT_EQ(result, 40006u);
  const size_t end = output.find("\r\n");
  ASSERT_NE(end, std::string::npos) << output;
  EXPECT_EQ(parsed_line(output.substr(0, end + 2))["event"], "report");
  // The report line alone: nothing would ever follow it.
  EXPECT_EQ(end + 2, output.size()) << output;
  MSG message = {};
  // The quit message is still in the queue, which shows that the run never got as far as taking
  // messages. Removing it also keeps it from ending the loop of a later test on this thread.
  EXPECT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  m.state.reset();
  expect_each_released_once(m.audio.world);
}

TEST(events_run, a_failed_write_ends_it_with_40008) {
  events_machine m;
  stdout_pipe out;
  // No WM_QUIT is posted here: the failed write alone has to end the run, or this call would not
  // return.
  const uint32_t result = events_with(m, out, [&](DWORD) {
    // The reader goes away after the report line; the next change has nowhere to go.
    out.read_lines(1);
    // Only after the report line has been read, so that the write that fails is the one for the
    // change and not the report's.
    out.close_reader();
    m.speakers.level = 0.3f;
    m.notify_master();
  });
  EXPECT_EQ(result, 40008u);
  m.state.reset();
  expect_each_released_once(m.audio.world);
}

} // namespace
