// The restore over the Core Audio doubles: a profile puts back masters, numbered controls and
// sessions exactly, and no failing platform call ever ends in a success that is not there.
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

#include <memory>
#include <string>
#include <vector>

namespace {

using zolib::mxr::zo_mxr;
using zolib::mxr::zo_mxr_ca;

// A process id that names no process: its session goes by its display name.
constexpr DWORD gone = 0x7FFFFFF0;

struct machine {
  fakes::fake_audio audio;
  fakes::hd_audio_playback_parts playback = fakes::hd_audio_playback(audio);
  fakes::hd_audio_recording_parts recording = fakes::hd_audio_recording(audio);
  fakes::fake_session_manager& sessions = fakes::attach_sessions(playback.device);
  fakes::fake_session& player = sessions.add(L"Player", gone);
  fakes::fake_session& second_player = sessions.add(L"Player", gone);

  std::string report() {
    report_snapshot snapshot;
    zo_mxr_ca mixer(audio.new_enumerator());
    take_report_snapshot(mixer, snapshot);
    narrow_text json;
    write_report_json(snapshot, json);
    return std::string(json.text(), json.length());
  }
};

fakes::fake_audio* current = nullptr;

void make_current_mixer(std::unique_ptr<zo_mxr>& slot) {
  slot = std::make_unique<zo_mxr_ca>(current->new_enumerator());
}

// Levels that no percent gives, a balance, mutes, two sessions of one program apart.
void set_saved_state(machine& m) {
  m.playback.device.level = 0.3137f;
  m.playback.device.mute = TRUE;
  m.playback.line_volume.levels = {-7.5f, -30.0f};
  m.playback.line_mute.mute = TRUE;
  m.recording.capture_mute.mute = TRUE;
  m.player.level = 0.123f;
  m.second_player.level = 0.77f;
  m.second_player.mute = TRUE;
}

void change_everything(machine& m) {
  m.playback.device.level = 0.9f;
  m.playback.device.mute = FALSE;
  m.playback.line_volume.levels = {0.0f, 0.0f};
  m.playback.line_mute.mute = FALSE;
  m.recording.capture_mute.mute = FALSE;
  m.player.level = 1.0f;
  m.second_player.level = 0.5f;
  m.second_player.mute = FALSE;
}

struct restore_run {
  uint32_t result = 0;
  std::string output;
};

restore_run restore(machine& m, const report_snapshot& profile) {
  current = &m.audio;
  restore_run run;
  {
    command_state state;
    state.code_page = CP_UTF8;
    state.make_mixer = make_current_mixer;
    state.make_mixer(state.mixer);
    stdout_capture capture;
    run.result = restore_profile(state, GetModuleHandleW(nullptr), profile);
    run.output = capture.text();
  }
  current = nullptr;
  return run;
}

// The profile of the saved state, default roles left out: the doubles here serve no policy
// configuration service (the lab's tests restore them).
void saved_profile(machine& m, std::string& document, report_snapshot& profile) {
  set_saved_state(m);
  document = m.report();
  profile_error error;
  ASSERT_TRUE(read_profile(document.data(), document.size(), profile, error));
  for (uint32_t i = 0; i < profile.devices.size(); ++i)
    profile.devices[i].default_roles = 0;
}

TEST(restore, puts_back_exact_levels_mutes_and_each_session_of_a_program) {
  machine m;
  std::string document;
  report_snapshot profile;
  saved_profile(m, document, profile);
  change_everything(m);
  ASSERT_NE(m.report(), document);
  const restore_run run = restore(m, profile);
  EXPECT_EQ(run.result, 0u) << run.output;
  EXPECT_EQ(m.report(), document);
  EXPECT_EQ(m.playback.line_volume.levels, (std::vector<float>{-7.5f, -30.0f}));
  EXPECT_EQ(m.player.level, 0.123f);
  EXPECT_EQ(m.second_player.level, 0.77f);
  // The status lines of the commands, device by device.
  EXPECT_EQ(run.output.find("Device: Speakers (HD Audio)\r\nControl: Speakers (HD Audio) : "
                            "Volume =  31 [Mute]\r\n"),
            0u)
      << run.output;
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
  for (uint32_t i = 0; i < speakers.controls.size(); ++i) {
    if (std::wstring(speakers.controls[i].name.text()) == L"CD In")
      speakers.controls[i].number = 7;
    if (std::wstring(speakers.controls[i].name.text()) == L"Mic In")
      speakers.controls[i].name.assign(L"Mic In 2");
  }
  const restore_run run = restore(m, profile);
  EXPECT_EQ(run.result, 40006u);
  EXPECT_EQ(m.playback.line_volume.levels, (std::vector<float>{-7.5f, -30.0f}));
  EXPECT_EQ(m.player.level, 0.123f);
  expect_each_released_once(m.audio.world);
}

TEST(restore, every_failing_platform_call_is_survived_released_and_never_a_false_success) {
  fail_each_call(100, [](size_t fault) {
    machine m;
    std::string document;
    report_snapshot profile;
    saved_profile(m, document, profile);
    change_everything(m);
    const size_t start = m.audio.world.calls().size();
    if (fault != no_fault)
      m.audio.world.fail_call(start + fault);
    const restore_run run = restore(m, profile);
    const std::vector<std::string> calls(m.audio.world.calls().begin() + start,
                                         m.audio.world.calls().end());
    m.audio.world.clear_faults();
    if (fault == no_fault) {
      EXPECT_EQ(run.result, 0u);
    }
    EXPECT_TRUE(run.result == 0 || run.result == 40006) << run.result;
    // Success only when the machine is the saved one.
    if (run.result == 0) {
      EXPECT_EQ(m.report(), document) << run.output;
    }
    expect_each_released_once(m.audio.world);
    return calls;
  });
}

} // namespace
