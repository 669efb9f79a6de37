// The restore over the Core Audio doubles: a profile puts back masters, numbered controls and
// sessions exactly, and no failing platform call ever ends in a success that is not there.
#include "front/commands/grammar.h"
#include "front/report/profile_reader.h"
#include "front/report/report.h"
#include "front/report/report_json.h"
#include "front/profile/restore.h"
#include "mixer/zo_mxr_ca.h"

#include "fake_sessions.h"
#include "fake_topology.h"
#include "support/each_failing_call.h"
#include "support/ledger.h"
#include "support/stdout_capture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using zolib::mxr::zo_mxr;
using zolib::mxr::zo_mxr_ca;

// A process id that names no process: its session goes by its display name.
constexpr DWORD gone = 0x7FFFFFF0;

// Members are built in declaration order, and the later ones draw on the earlier: both device sets
// are made in `audio`, and the sessions are attached to `playback.device`. Moving `audio` down
// would hand out an object not yet constructed.
struct machine {
  fakes::fake_audio audio;
  fakes::hd_audio_playback_parts playback = fakes::hd_audio_playback(audio);
  fakes::hd_audio_recording_parts recording = fakes::hd_audio_recording(audio);
  fakes::fake_session_manager& sessions = fakes::attach_sessions(playback.device);
  fakes::fake_session& player = sessions.add(L"Player", gone);
  fakes::fake_session& second_player = sessions.add(L"Player", gone);

  // Reads the doubles through a new mixer on each call, so the text shows their state at that
  // moment. Two equal strings mean that everything the report covers is equal, which is how the
  // tests compare whole machines.
  std::string report() {
    report_snapshot snapshot;
    zo_mxr_ca mixer(audio.new_enumerator());
    take_report_snapshot(mixer, snapshot);
    narrow_text json;
    write_report_json(snapshot, json);
    return std::string(json.text(), json.length());
  }
};

// The mixer factory is handed only the slot to fill, so the audio to open reaches it through this
// pointer. It is set only while `restore` runs.
fakes::fake_audio* current = nullptr;

// Dereferences `current` unchecked, so it must run between the two assignments of `current` in
// `restore`.
void make_current_mixer(std::unique_ptr<zo_mxr>& slot) {
  slot = std::make_unique<zo_mxr_ca>(current->new_enumerator());
}

// Levels that no percent gives, a balance, mutes, two sessions of one program apart.
void set_saved_state(machine& m) {
  // As a percent this is 31, and a restore by percent would give 0.31. That is 0.0037 off, well
  // outside the 0.0001 that `master_levels` allows.
  m.playback.device.level = 0.3137f;
  m.playback.device.channel_ratios = {0.5f, 1.0f};
  m.playback.device.mute = TRUE;
  m.playback.line_volume.levels = {-7.5f, -30.0f};
  m.playback.line_mute.mute = TRUE;
  m.recording.capture_mute.mute = TRUE;
  // Both sessions have the same display name and process id, so only their order can tell which
  // saved level belongs to which.
  m.player.level = 0.123f;
  m.second_player.level = 0.77f;
  m.second_player.mute = TRUE;
}

// Gives a different value to each field that `set_saved_state` sets, so that one the restore skips
// shows up in the comparison. A field a test sets on its own, such as `cd_volume`, is not touched
// here and has to be changed by the test.
void change_everything(machine& m) {
  m.playback.device.level = 0.9f;
  m.playback.device.channel_ratios = {1.0f, 1.0f};
  m.playback.device.mute = FALSE;
  m.playback.line_volume.levels = {0.0f, 0.0f};
  m.playback.line_mute.mute = FALSE;
  m.recording.capture_mute.mute = FALSE;
  m.player.level = 1.0f;
  m.second_player.level = 0.5f;
  m.second_player.mute = FALSE;
}

// What one run of the restore left behind, kept after the mixer and the captures are gone.
struct restore_run {
  uint32_t result = 0;
  std::string output;
  // Standard error, its line ends as "\n".
  std::string errors;
};

// Runs `restore_profile` on the machine with both output streams captured. The inner block ends
// the command state and its mixer before the return, so a caller can check right afterwards that
// each interface was released once.
restore_run restore(machine& m, const report_snapshot& profile) {
  // Has to come before `make_mixer` is called, since the factory reads it.
  current = &m.audio;
  restore_run run;
  {
    command_state state;
    state.code_page = CP_UTF8;
    // The factory is left in the state as well as called once here, so the code under test can
    // make a mixer again from the same doubles.
    state.make_mixer = make_current_mixer;
    state.make_mixer(state.mixer);
    // The captures are declared after the state, so they end before it. Their text is taken while
    // both are still in place.
    stdout_capture capture;
    stdout_capture errors(stderr);
    run.result = restore_profile(state, GetModuleHandleW(nullptr), profile);
    run.output = capture.text();
    run.errors = errors.text();
  }
  std::string lines;
  // Drops every carriage return: "a\r\nb\r\n" becomes "a\nb\n", so expected errors can be written
  // with plain line ends.
  for (char c : run.errors)
    if (c != '\r')
      lines += c;
  run.errors = lines;
  current = nullptr;
  return run;
}

// The profile of the saved state, default roles left out: the doubles here serve no policy
// configuration service (the lab's tests restore them).
void saved_profile(machine& m, std::string& document, report_snapshot& profile) {
  // The profile is taken the long way, from the doubles to report text and back through
  // `read_profile`, so the tests cover levels as they survive being written as JSON. The results
  // are out parameters because `ASSERT_TRUE` needs a function returning void. A failed assert
  // leaves only this function, and the caller goes on.
  set_saved_state(m);
  document = m.report();
  profile_error error;
  ASSERT_TRUE(read_profile(document.data(), document.size(), profile, error));
  for (uint32_t i = 0; i < profile.devices.size(); ++i)
    profile.devices[i].default_roles = 0;
}

// Whether the levels are the profile's, the old ones, or a mix of both.
enum class levels_now { profile, old, mix };

// Checks the master scalar and both channels together. {0.3137, 0.15685, 0.3137} is the profile,
// {0.9, 0.9, 0.9} is old, and {0.3137, 0.9, 0.3137} is a mix, as a half-finished restore would
// leave it.
levels_now master_levels(const machine& m) {
  const float now[] = {m.playback.device.level, m.playback.device.channel_level(0),
                       m.playback.device.channel_level(1)};
  // The order is master, channel 0, channel 1. The saved ratios 0.5 and 1.0 put channel 0 at half
  // the master.
  const float saved[] = {0.3137f, 0.3137f * 0.5f, 0.3137f};
  const float old[] = {0.9f, 0.9f, 0.9f};
  bool is_saved = true;
  bool is_old = true;
  // A single value off by 0.0001 or more clears the flag for good, so each answer needs all three
  // values to agree.
  for (int i = 0; i < 3; ++i) {
    is_saved = is_saved && std::fabs(now[i] - saved[i]) < 0.0001f;
    is_old = is_old && std::fabs(now[i] - old[i]) < 0.0001f;
  }
  return is_saved ? levels_now::profile : is_old ? levels_now::old : levels_now::mix;
}

TEST(restore, puts_back_exact_levels_mutes_and_each_session_of_a_program) {
  machine m;
  std::string document;
  report_snapshot profile;
  saved_profile(m, document, profile);
  change_everything(m);
  // Without this the later equality would prove nothing: the changes must first be visible in the
  // report.
  ASSERT_NE(m.report(), document);
  const restore_run run = restore(m, profile);
  EXPECT_EQ(run.result, 0u) << run.output;
  EXPECT_EQ(m.report(), document);
  // Compared exactly, with no tolerance: dB levels and session levels must come back as the same
  // floats, not as near ones.
  EXPECT_EQ(m.playback.line_volume.levels, (std::vector<float>{-7.5f, -30.0f}));
  EXPECT_EQ(m.player.level, 0.123f);
  EXPECT_EQ(m.second_player.level, 0.77f);
  // The status lines of the commands, device by device.
  EXPECT_EQ(run.output.find("Device: Speakers (HD Audio)\r\nControl: Speakers (HD Audio) : "
                            "Volume =  31 [Mute]\r\n"),
            0u)
      << run.output;
  // The second session is looked for, as it alone is muted; its level 0.77 shows as 77.
  EXPECT_NE(run.output.find("Control: Player : Volume =  77 [Mute]\r\n"), std::string::npos);
  expect_each_released_once(m.audio.world);
}

TEST(restore, a_control_renumbered_goes_by_its_name_and_one_renamed_is_named_missing) {
  machine m;
  std::string document;
  report_snapshot profile;
  saved_profile(m, document, profile);
  change_everything(m);
  // "Line In" saved as #2 is found at its number under its name; "CD In" moved to #7 is found
  // by name; a control that no longer is there is missing.
  report_device& speakers = profile.devices[0];
  // Only the profile is edited, not the doubles, so the live controls keep their real numbers and
  // names while the saved ones disagree with them.
  for (uint32_t i = 0; i < speakers.controls.size(); ++i) {
    if (std::wstring(speakers.controls[i].name.text()) == L"CD In")
      speakers.controls[i].number = 7;
    if (std::wstring(speakers.controls[i].name.text()) == L"Mic In")
      speakers.controls[i].name.assign(L"Mic In 2");
  }
  const restore_run run = restore(m, profile);
  // One missing control is enough for this result, yet the rest of the profile is still applied,
  // as the levels below show.
  EXPECT_EQ(run.result, 40006u);
  EXPECT_EQ(m.playback.line_volume.levels, (std::vector<float>{-7.5f, -30.0f}));
  EXPECT_EQ(m.player.level, 0.123f);
  expect_each_released_once(m.audio.world);
}

TEST(restore, every_failing_platform_call_is_survived_released_and_never_a_false_success) {
  // The body runs once per fault position on a new machine, and the calls it returns are those of
  // the restore alone.
  fail_each_call(100, [](size_t fault) {
    machine m;
    std::string document;
    report_snapshot profile;
    saved_profile(m, document, profile);
    change_everything(m);
    // Taking the report made platform calls too. Faults count from here, so fault 3 strikes at
    // `start + 3` and never lands in the preparation.
    const size_t start = m.audio.world.calls().size();
    if (fault != no_fault)
      m.audio.world.fail_call(start + fault);
    const restore_run run = restore(m, profile);
    // Copied before the report below adds calls of its own to the same list.
    const std::vector<std::string> calls(m.audio.world.calls().begin() + start,
                                         m.audio.world.calls().end());
    // A planted fault that is still pending would otherwise strike while the report is read for
    // the comparison.
    m.audio.world.clear_faults();
    if (fault == no_fault) {
      EXPECT_EQ(run.result, 0u);
    }
    EXPECT_TRUE(run.result == 0 || run.result == 40006) << run.result;
    // Success only when the machine is the saved one.
    if (run.result == 0) {
      // The whole report must match, so a failure that was swallowed and reported as 0 shows up
      // here.
      EXPECT_EQ(m.report(), document) << run.output;
    } else {
      // Each line names an item and what happened to it.
      EXPECT_NE(run.errors, "");
      size_t at = 0;
      while (at < run.errors.size()) {
        // Without a final line end this is `npos`. The length passed to `substr` is then huge and
        // gets clamped to the rest of the text, and the loop stops after that line.
        const size_t end = run.errors.find('\n', at);
        const std::string line = run.errors.substr(at, end - at);
        EXPECT_TRUE(line.rfind("Not found, not restored: $\"", 0) == 0 ||
                    line.rfind("Could not be read, not restored: $\"", 0) == 0 ||
                    line.rfind("Refused, not restored: $\"", 0) == 0)
            << line;
        at = end == std::string::npos ? run.errors.size() : end + 1;
      }
    }
    // No control holds a mix of its old levels and the profile's.
    const std::vector<float>& line_in = m.playback.line_volume.levels;
    // The pair is compared as a whole: {-7.5, 0} matches neither side and fails. Both channels
    // must be restored or both left alone.
    EXPECT_TRUE(line_in == (std::vector<float>{-7.5f, -30.0f}) ||
                line_in == (std::vector<float>{0.0f, 0.0f}))
        << line_in[0] << " " << line_in[1];
    EXPECT_NE(master_levels(m), levels_now::mix);
    expect_each_released_once(m.audio.world);
    return calls;
  });
}

// Fresh profiles of the saved state for the cases of one test.
report_snapshot profile_of(machine& m) {
  std::string document;
  report_snapshot profile;
  saved_profile(m, document, profile);
  return profile;
}

// The quoted form in which error lines name the device; an item's own part is appended to it.
const char speakers_line[] = "$\"Speakers (HD Audio)\"";

// One fault, and the line it gives: each item not restored once, with what happened to it.
struct fault_case {
  const char* what;
  std::function<void(machine&)> plant;
  std::string line;
};

// The line of each numbered control of the speakers, in the order they were saved.
std::string each_control(const std::string& why) {
  std::string lines;
  for (const char* control : {"Speakers", "", "Line In", "CD In", "Mic In"})
    lines += (lines.empty() ? "" : "\n") + why + speakers_line + " #\"" + control + "\"";
  return lines;
}

TEST(restore, each_item_not_restored_is_named_once_with_what_happened) {
  // The suffix tells the kind of item: `m` for the master, `#` for a numbered control, `@` for a
  // session.
  const std::string master = std::string(speakers_line) + " m";
  const std::string line_in = std::string(speakers_line) + " #\"Line In\"";
  const std::string player = std::string(speakers_line) + " @\"Player\"";
  // The first number given to `fail` is how many calls pass before the failure. For
  // `IMMDevice::Activate`, 0 hits the opening of the master and 1 hits the topology, so the same
  // call name gives two different outcomes.
  const fault_case cases[] = {
      {"a range that cannot be read",
       [](machine& m) { m.playback.line_volume.fail("IAudioVolumeLevel::GetLevelRange"); },
       "Could not be read, not restored: " + line_in},
      {"a channel count that cannot be read",
       [](machine& m) { m.playback.line_volume.fail("IAudioVolumeLevel::GetChannelCount"); },
       "Could not be read, not restored: " + line_in},
      {"levels refused",
       [](machine& m) { m.playback.line_volume.fail("IAudioVolumeLevel::SetLevelAllChannels"); },
       "Refused, not restored: " + line_in},
      {"a mute refused", [](machine& m) { m.playback.line_mute.fail("IAudioMute::SetMute"); },
       "Refused, not restored: " + line_in},
      {"a level that cannot be read back",
       [](machine& m) { m.playback.line_volume.fail("IAudioVolumeLevel::GetLevel"); },
       "Could not be read, not restored: " + line_in},
      {"the master's channel count",
       [](machine& m) { m.playback.device.fail("IAudioEndpointVolume::GetChannelCount"); },
       "Could not be read, not restored: " + master},
      {"the master's scalar refused",
       [](machine& m) {
         m.playback.device.fail("IAudioEndpointVolume::SetMasterVolumeLevelScalar");
       },
       "Refused, not restored: " + master},
      {"the master's mute that cannot be read back",
       [](machine& m) { m.playback.device.fail("IAudioEndpointVolume::GetMute"); },
       "Could not be read, not restored: " + master},
      {"the master that does not open",
       [](machine& m) { m.playback.device.fail("IMMDevice::Activate", 0, 1); },
       "Could not be read, not restored: " + master},
      {"a topology that cannot be walked: each control, not one missing",
       [](machine& m) { m.playback.device.fail("IMMDevice::Activate", 1, 1); },
       each_control("Could not be read, not restored: ")},
      {"a session's level refused",
       [](machine& m) { m.player.fail("ISimpleAudioVolume::SetMasterVolume"); },
       "Refused, not restored: " + player},
      {"a program gone",
       [](machine& m) {
         // Both sessions carry the name, so both must be absent for the program to be gone. The
         // profile saved two, hence two equal lines.
         m.player.absent = true;
         m.second_player.absent = true;
       },
       "Not found, not restored: " + player + "\nNot found, not restored: " + player},
      {"a session list that cannot be read",
       [](machine& m) { m.sessions.fail("IAudioSessionManager2::GetSessionEnumerator"); },
       "Could not be read, not restored: " + player +
           "\nCould not be read, not restored: " + player},
  };
  // A new machine for each case keeps one fault and its leftovers from reaching the next.
  for (const fault_case& c : cases) {
    SCOPED_TRACE(c.what);
    machine m;
    const report_snapshot profile = profile_of(m);
    change_everything(m);
    c.plant(m);
    const restore_run run = restore(m, profile);
    m.audio.world.clear_faults();
    EXPECT_EQ(run.result, 40006u);
    // Compares the whole error text, so a second line for the same item, or a line for an
    // unaffected one, fails the case.
    EXPECT_EQ(run.errors, c.line + "\n") << run.output;
    // A status line shows only what was read.
    if (c.line.find("read") != std::string::npos && c.line.find(" #") != std::string::npos) {
      // Reached only for numbered controls that could not be read: a refused item's line lacks
      // "read", and a master's or a session's lacks " #".
      EXPECT_EQ(run.output.find("Control: Line In"), std::string::npos) << run.output;
    }
    expect_each_released_once(m.audio.world);
  }
}

// The master has two channels. With `after` 0 the first channel write fails, with 1 the second
// fails once the first has been made, and with 2 the restore never gets as far as the fault.
TEST(restore, a_master_channel_refused_puts_back_what_was_set_before_it) {
  for (size_t after = 0; after < 3; ++after) {
    SCOPED_TRACE("SetChannelVolumeLevelScalar refused after " + std::to_string(after));
    machine m;
    const report_snapshot profile = profile_of(m);
    change_everything(m);
    // Makes sure the starting point is what `old` stands for; otherwise the check after a rollback
    // would compare against the wrong levels.
    ASSERT_EQ(master_levels(m), levels_now::old);
    // The last argument limits the fault to one call, so the writes that put the old levels back
    // can succeed.
    m.playback.device.fail("IAudioEndpointVolume::SetChannelVolumeLevelScalar", after, 1);
    const restore_run run = restore(m, profile);
    m.audio.world.clear_faults();
    // Both channel writes went through before the fault could strike, so this is a plain success.
    if (after >= 2) {
      EXPECT_EQ(run.result, 0u) << run.errors;
      EXPECT_EQ(master_levels(m), levels_now::profile);
    } else {
      EXPECT_EQ(run.result, 40006u);
      // Even when the first channel had already been set, the master and both channels must stand
      // at 0.9 again.
      EXPECT_EQ(master_levels(m), levels_now::old);
      EXPECT_EQ(run.errors, "Refused, not restored: " + std::string(speakers_line) + " m\n");
    }
    expect_each_released_once(m.audio.world);
  }
}

TEST(restore, a_master_whose_channels_did_not_move_gets_only_its_scalar) {
  machine m;
  const report_snapshot profile = profile_of(m);
  // `change_everything` is left out on purpose: it would set the ratios to 1.0 and 1.0. Here they
  // stay 0.5 and 1.0 as saved, so setting the scalar to 0.3137 brings channel 0 to 0.15685 by
  // itself.
  m.playback.device.level = 0.8f;
  // Only calls from here on belong to the restore.
  const size_t start = m.audio.world.calls().size();
  const restore_run run = restore(m, profile);
  EXPECT_EQ(run.result, 0u) << run.errors;
  EXPECT_EQ(master_levels(m), levels_now::profile);
  for (size_t i = start; i < m.audio.world.calls().size(); ++i)
    EXPECT_NE(m.audio.world.calls()[i], "IAudioEndpointVolume::SetChannelVolumeLevelScalar");
  expect_each_released_once(m.audio.world);
}

TEST(restore, a_range_that_changed_only_its_step_takes_the_volume_not_the_saved_db) {
  machine m;
  const report_snapshot profile = profile_of(m);
  change_everything(m);
  // Saved -7.5 and -30 dB on -46.5..12 by 1.5; now by 0.75, where -30 dB lies too.
  m.playback.line_volume.step_db = 0.75f;
  const restore_run run = restore(m, profile);
  EXPECT_EQ(run.result, 0u) << run.errors;
  const std::vector<float>& levels = m.playback.line_volume.levels;
  // Guards the two indexed reads below.
  ASSERT_EQ(levels.size(), 2u);
  // The volume without a balance: both channels alike.
  EXPECT_EQ(levels[0], levels[1]);
  EXPECT_NE(levels, (std::vector<float>{-7.5f, -30.0f}));
  expect_each_released_once(m.audio.world);
}

TEST(restore, devices_go_by_id_whatever_their_name_then_by_flow_and_name_each_once) {
  // A device renamed since: found by its id.
  {
    machine m;
    report_snapshot profile = profile_of(m);
    change_everything(m);
    // The id stays the same, so the saved name no longer matches but the device is still found.
    m.playback.device.name = L"Speakers (renamed)";
    const restore_run run = restore(m, profile);
    EXPECT_EQ(run.result, 0u) << run.errors;
    EXPECT_EQ(m.playback.line_volume.levels, (std::vector<float>{-7.5f, -30.0f}));
  }
  // Two devices of one name, both saved, on a machine that gives them other ids: each saved
  // device to its own live one, in order.
  {
    machine m;
    // The twin is a second set of playback parts with the same names, added before the profile is
    // taken so that it gets saved too.
    fakes::hd_audio_playback_parts twin = fakes::hd_audio_playback(m.audio);
    twin.line_volume.levels = {-3.0f, -4.5f};
    report_snapshot profile = profile_of(m);
    // Two playback devices and one recording device.
    ASSERT_EQ(profile.devices.size(), 3u);
    for (uint32_t i = 0; i < profile.devices.size(); ++i)
      profile.devices[i].id.assign(L"{elsewhere}");
    change_everything(m);
    // `change_everything` knows only the machine's own parts, so the twin is changed by hand.
    twin.line_volume.levels = {0.0f, 0.0f};
    const restore_run run = restore(m, profile);
    EXPECT_EQ(run.result, 0u) << run.errors;
    EXPECT_EQ(m.playback.line_volume.levels, (std::vector<float>{-7.5f, -30.0f}));
    EXPECT_EQ(twin.line_volume.levels, (std::vector<float>{-3.0f, -4.5f}));
    expect_each_released_once(m.audio.world);
  }
  // A playback and a recording device of one name: each within its flow, also when the
  // recording device comes first and the playback device is free to take.
  for (const bool recording_only : {false, true}) {
    SCOPED_TRACE(recording_only ? "the recording device alone" : "both");
    machine m;
    // Renamed before the profile is taken, so both saved devices carry the same name and only the
    // flow tells them apart.
    m.recording.device.name = m.playback.device.name;
    report_snapshot saved = profile_of(m);
    report_snapshot profile;
    // Goes backwards to put the recording device first. The test happens before the decrement, so
    // index 0 is still visited and the unsigned counter never serves as an index after wrapping.
    for (uint32_t i = saved.devices.size(); i-- > 0;) {
      if (recording_only && !saved.devices[i].capture)
        continue;
      // The saved entry is moved from, so its `capture` flag is read above, before this line.
      profile.devices.add() = std::move(saved.devices[i]);
      profile.devices[profile.devices.size() - 1].id.assign(L"{elsewhere}");
    }
    change_everything(m);
    const restore_run run = restore(m, profile);
    EXPECT_EQ(run.result, 0u) << run.errors;
    EXPECT_EQ(m.recording.capture_mute.mute, TRUE);
    // With the recording device alone in the profile, the playback device has the right name and
    // nobody claims it, yet it must keep its changed state.
    EXPECT_EQ(m.playback.line_mute.mute, recording_only ? FALSE : TRUE);
    EXPECT_EQ(m.playback.line_volume.levels, recording_only ? (std::vector<float>{0.0f, 0.0f})
                                                            : (std::vector<float>{-7.5f, -30.0f}));
    expect_each_released_once(m.audio.world);
  }
}

TEST(restore, a_stepped_control_at_a_maximum_off_its_steps_goes_back_there) {
  // Steps -10, -6, -2 dB; 0 dB is a level only as the maximum.
  machine m;
  // From -10 in steps of 4 the next level after -2 would be 2, beyond the maximum, so 0 lies 2.5
  // steps up and is on no step.
  m.playback.cd_volume.range(-10.0f, 0.0f, 4.0f);
  m.playback.cd_volume.levels = {0.0f, -6.0f};
  std::string document;
  report_snapshot profile;
  saved_profile(m, document, profile);
  change_everything(m);
  // Set by hand, as `change_everything` leaves this control alone.
  m.playback.cd_volume.levels = {-10.0f, -10.0f};
  const restore_run run = restore(m, profile);
  EXPECT_EQ(run.result, 0u) << run.errors;
  // Rounding the saved 0 dB to a step would give -2 here; the maximum has to be taken as a level
  // of its own.
  EXPECT_EQ(m.playback.cd_volume.levels, (std::vector<float>{0.0f, -6.0f}));
  EXPECT_EQ(m.report(), document);
  expect_each_released_once(m.audio.world);
}

TEST(restore, two_controls_of_one_name_each_get_their_own_saved_levels) {
  machine m;
  // Renamed and given its levels before the profile is taken, so the profile holds two controls
  // called "Line In" with different levels.
  m.playback.cd_in.name = L"Line In";
  m.playback.cd_volume.levels = {-12.0f, -1.5f};
  report_snapshot profile = profile_of(m);
  // Numbers that name no control now: both go by their name, in order.
  for (uint32_t i = 0; i < profile.devices[0].controls.size(); ++i)
    profile.devices[0].controls[i].number += 40;
  change_everything(m);
  m.playback.cd_volume.levels = {0.0f, 0.0f};
  const restore_run run = restore(m, profile);
  EXPECT_EQ(run.result, 0u) << run.errors;
  // Swapped levels, or the first saved pair given to both controls, would fail one of these two
  // checks.
  EXPECT_EQ(m.playback.line_volume.levels, (std::vector<float>{-7.5f, -30.0f}));
  EXPECT_EQ(m.playback.cd_volume.levels, (std::vector<float>{-12.0f, -1.5f}));
  expect_each_released_once(m.audio.world);
}

TEST(restore, sessions_of_a_program_beyond_those_saved_get_its_first_saved_level) {
  machine m;
  const report_snapshot profile = profile_of(m);
  change_everything(m);
  // Added after the profile was taken, so four live sessions meet two saved ones of the same name.
  fakes::fake_session& third = m.sessions.add(L"Player", gone);
  fakes::fake_session& fourth = m.sessions.add(L"Player", gone);
  // Muted so that the check below proves the restore wrote the mute: the first saved session is
  // not muted.
  fourth.mute = TRUE;
  const restore_run run = restore(m, profile);
  EXPECT_EQ(run.result, 0u) << run.errors;
  EXPECT_EQ(m.player.level, 0.123f);
  EXPECT_EQ(m.second_player.level, 0.77f);
  EXPECT_EQ(m.second_player.mute, TRUE);
  // The extra sessions take the first saved level, 0.123, not that of the last saved session,
  // which is 0.77 and muted.
  for (const fakes::fake_session* extra : {&third, &fourth}) {
    EXPECT_EQ(extra->level, 0.123f);
    EXPECT_EQ(extra->mute, FALSE);
  }
  expect_each_released_once(m.audio.world);
}

TEST(restore, a_name_with_a_double_quote_is_written_as_a_command_reads_it) {
  machine m;
  report_snapshot profile = profile_of(m);
  // No live session has this name. The machine is otherwise still in its saved state, so this
  // entry gives the only error.
  profile.devices[0].sessions[0].name.assign(L"Say \"hi\".exe");
  const restore_run run = restore(m, profile);
  EXPECT_EQ(run.result, 40006u);
  EXPECT_EQ(run.errors, "Not found, not restored: " + std::string(speakers_line) +
                            " @\"Say \"\"hi\"\".exe\"\n");
  // Read back by the commands' name reader, it is the name again.
  const std::wstring typed = L"\"Say \"\"hi\"\".exe\"=";
  // The cursor points into `typed` and does not own the text, so `typed` must live as long as it
  // is read.
  arg_cursor cursor{typed.c_str(), typed.size()};
  wchar_t name[device_name_units] = {};
  ASSERT_TRUE(read_session_name(cursor, name));
  EXPECT_EQ(std::wstring(name), L"Say \"hi\".exe");
  EXPECT_EQ(std::wstring(cursor.next, cursor.remaining), L"=");
}

// A profile written by hand, what it changes (a JSON pointer into the report, with the value
// there after the restore, or null for any value), and what the restore says.
struct hand_case {
  const char* what;
  const char* profile;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> changes;
  uint32_t result;
  const char* errors;
};

// Replaces every "LINE" in text with the number of the control "Line In" in the report.
std::string with_line_in(std::string text, const nlohmann::ordered_json& report) {
  std::string number;
  const nlohmann::ordered_json& controls = report["devices"][0]["controls"];
  for (size_t i = 0; i < controls.size(); ++i)
    if (controls[i]["name"] == "Line In")
      number = std::to_string(i);
  // Starts over from the beginning after each replacement. This ends because the digits put in
  // never contain "LINE".
  for (size_t at = text.find("LINE"); at != std::string::npos; at = text.find("LINE"))
    text.replace(at, 4, number);
  return text;
}

TEST(restore, a_profile_written_by_hand_sets_what_it_names_and_nothing_else) {
  using nlohmann::ordered_json;
  // A null marks a value that moves along with the one set: a master volume of 40 also changes the
  // level and the channel levels, whose exact values are not what the case is about.
  const hand_case cases[] = {
      {"a master's volume, by the beginning of the device's name",
       R"j({"devices": [{"name": "Speakers", "master": {"volume": 40}}]})j",
       {{"/devices/0/master/volume", 40},
        {"/devices/0/master/level", nullptr},
        {"/devices/0/master/channel_levels", nullptr}},
       0,
       ""},
      {"a master's mute alone, by the exact name and flow",
       R"j({"devices": [{"name": "Speakers (HD Audio)", "flow": "playback",
                        "master": {"mute": false}}]})j",
       {{"/devices/0/master/mute", false}},
       0,
       ""},
      {"every session of a program, its mute alone",
       R"j({"devices": [{"name": "Speakers", "sessions": [{"program": "Player", "mute": true}]}]})j",
       {{"/devices/0/sessions/0/mute", true}, {"/devices/0/sessions/1/mute", true}},
       0,
       ""},
      {"a control by its name, its mute alone",
       R"j({"devices": [{"name": "Speakers", "controls": [{"name": "Line In", "mute": false}]}]})j",
       {{"/devices/0/controls/LINE/mute", false}},
       0,
       ""},
      {"a control by its number alone, its volume",
       R"j({"devices": [{"name": "Speakers", "controls": [{"number": LINE, "volume": 50}]}]})j",
       {{"/devices/0/controls/LINE/volume", 50}, {"/devices/0/controls/LINE/db", nullptr}},
       0,
       ""},
      {"one level in dB for every channel",
       R"j({"devices": [{"name": "Speakers", "controls": [{"name": "Line In", "db": [-12]}]}]})j",
       {{"/devices/0/controls/LINE/volume", nullptr},
        {"/devices/0/controls/LINE/db", ordered_json::array({-12.0, -12.0})}},
       0,
       ""},
      {"a device of no such name",
       R"j({"devices": [{"name": "Headset", "master": {"volume": 40}}]})j",
       {},
       40006,
       "Not found, not restored: $\"Headset\"\n"},
      {"a name of the other flow",
       R"j({"devices": [{"name": "Speakers", "flow": "recording", "master": {"volume": 4}}]})j",
       {},
       40006,
       "Not found, not restored: $\"Speakers\"\n"},
      {"a control of no such number",
       R"j({"devices": [{"name": "Speakers", "controls": [{"number": 99, "volume": 5}]}]})j",
       {},
       40006,
       "Not found, not restored: $\"Speakers (HD Audio)\" #99\n"},
      {"levels in dB beyond the control's range, and no volume",
       R"j({"devices": [{"name": "Speakers", "controls": [{"name": "Line In", "db": [500]}]}]})j",
       {},
       40006,
       "Refused, not restored: $\"Speakers (HD Audio)\" #\"Line In\"\n"},
  };
  for (const hand_case& c : cases) {
    SCOPED_TRACE(c.what);
    machine m;
    // The machine starts from the saved state, not the changed one, so mutes set to false in a
    // case really change something: the master and "Line In" start muted.
    set_saved_state(m);
    ordered_json before = ordered_json::parse(m.report());
    const std::string text = with_line_in(c.profile, before);
    report_snapshot profile;
    profile_error error;
    ASSERT_TRUE(read_profile(text.data(), text.size(), profile, error))
        << error.line << ":" << error.column;
    const restore_run run = restore(m, profile);
    EXPECT_EQ(run.result, c.result) << run.output;
    // A device that was not found is named as the profile wrote it, "Speakers"; an item on a
    // device that was found carries the full live name, "Speakers (HD Audio)".
    EXPECT_EQ(run.errors, c.errors);
    ordered_json after = ordered_json::parse(m.report());
    for (const auto& change : c.changes) {
      const ordered_json::json_pointer at(with_line_in(change.first, before));
      // Indexing with a pointer to a missing value could create it or throw, so a mistyped path is
      // stopped here first.
      ASSERT_TRUE(after.contains(at)) << change.first;
      if (!change.second.is_null()) {
        EXPECT_EQ(after[at], change.second) << change.first;
      }
      // Blanked on both sides, so the values a case lists drop out of the final comparison and any
      // other difference remains.
      before[at] = nullptr;
      after[at] = nullptr;
    }
    // Everything else as it was.
    EXPECT_EQ(after, before);
    expect_each_released_once(m.audio.world);
  }
}

} // namespace
