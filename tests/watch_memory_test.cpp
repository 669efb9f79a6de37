// A long watch over the doubles keeps its memory flat: the program's allocations are counted
// by this executable's own operator new and delete (allocation_count.h), which every allocation
// of the program and of the doubles goes through (the call log of the doubles is off, so that
// they stay flat too).

#include "front/command_state.h"
#include "mixer/zo_mxr_ca.h"

#include "fake_topology.h"
#include "support/allocation_count.h"
#include "support/ledger.h"
#include "support/run_captured.h"
#include "support/stdout_to_nul.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

IAudioEndpointVolumeCallback* master_callback(const fakes::fake_device& device) {
  for (const fakes::fake_endpoint_volume* volume : device.volumes())
    if (!volume->callbacks().empty())
      return volume->callbacks()[0];
  return nullptr;
}

TEST(watch_memory, a_hundred_thousand_rounds_of_changes_leave_the_live_blocks_where_they_were) {
  constexpr int first_rounds = 100;
  constexpr int rounds = 100000;
  fakes::fake_audio audio;
  fakes::hd_audio_playback_parts speakers = fakes::hd_audio_playback(audio);
  fakes::hd_audio_recording_parts microphone = fakes::hd_audio_recording(audio);
  audio.world.keeps_calls = false;
  auto state = std::make_unique<command_state>();
  state->code_page = CP_UTF8;
  state->mixer = std::make_unique<zolib::mxr::zo_mxr_ca>(audio.new_enumerator());

  // Each round starts when the watch reads the speakers' master for its line: a change of the
  // speakers' master again, so that the watch prints its line and comes back here, and in every
  // eighth round a change of another master or a part of either device, in turn.
  int round = 0;
  allocation_count after_first{0, 0};
  allocation_count after_all{0, 0};
  const fakes::fake_object* speakers_master = nullptr;
  audio.world.on_call = [&](const fakes::fake_object& object, const char* name) {
    if (name[0] != 'I' || std::strcmp(name, "IAudioEndpointVolume::GetMute") != 0)
      return;
    if (!speakers_master && !speakers.device.volumes().empty())
      speakers_master = speakers.device.volumes()[0];
    if (&object != speakers_master)
      return;
    ++round;
    if (round == first_rounds)
      after_first = count_now();
    if (round == first_rounds + rounds) {
      after_all = count_now();
      PostQuitMessage(0);
      return;
    }
    AUDIO_VOLUME_NOTIFICATION_DATA data = {};
    switch (round % 8 != 0 ? -1 : round / 8 % 4) {
    case -1:
      break;
    case 0:
      microphone.mic_boost.notify_all();
      break;
    case 1:
      speakers.master_mute.notify_all();
      break;
    case 2:
      if (IAudioEndpointVolumeCallback* callback = master_callback(microphone.device))
        callback->OnNotify(&data);
      break;
    default:
      speakers.line_volume.notify_all();
      break;
    }
    speakers.device.level = round % 2 ? 0.25f : 0.75f;
    if (IAudioEndpointVolumeCallback* callback = master_callback(speakers.device))
      callback->OnNotify(&data);
  };
  uint32_t result = 1;
  {
    const stdout_to_nul quiet;
    result = run_as_entry(*state, {L"-w"});
  }
  audio.world.on_call = nullptr;
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(round, first_rounds + rounds);
  expect_flat(first_rounds, after_first, first_rounds + rounds, after_all);
  state.reset();
  expect_each_released_once(audio.world);
}

} // namespace
