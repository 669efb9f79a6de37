// A long watch over the doubles keeps its memory flat while controls change and a device leaves
// and comes back: the program's allocations are counted by this executable's own operator new
// and delete, and the task allocator's blocks (the names and ids the doubles hand out, which
// the program frees with CoTaskMemFree and PropVariantClear) by COM's malloc spy
// (allocation_count.h). The doubles free what the program released (the call log is off), so
// that they stay flat too.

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

TEST(watch_memory,
     a_hundred_thousand_rounds_of_changes_and_departures_leave_the_live_blocks_where_they_were) {
  constexpr int first_rounds = 1000;
  constexpr int rounds = 100000;
  fakes::fake_audio audio;
  fakes::hd_audio_playback_parts speakers = fakes::hd_audio_playback(audio);
  fakes::hd_audio_recording_parts microphone = fakes::hd_audio_recording(audio);
  audio.world.keeps_calls = false;
  const co_task_spy spy;
  ASSERT_TRUE(spy.registered());
  auto state = std::make_unique<command_state>();
  state->code_page = CP_UTF8;
  state->mixer = std::make_unique<zolib::mxr::zo_mxr_ca>(audio.new_enumerator());

  // Each round starts when the watch reads the speakers' master for its line: a change of the
  // speakers' master again, so that the watch prints its line and comes back here, and in every
  // eighth round a change of another master or a part of either device, in turn; in every 32
  // rounds the microphone leaves once and comes back, so that the watch drops its controls and
  // takes them anew. The first count comes after many departures, once the doubles' retired
  // objects (fake_world::retired_kept) are those of the steady rounds.
  int round = 0;
  counted_rounds counts{first_rounds, first_rounds + rounds};
  const fakes::fake_object* speakers_master = nullptr;
  audio.world.on_call = [&](const fakes::fake_object& object, const char* name) {
    if (name[0] != 'I' || std::strcmp(name, "IAudioEndpointVolume::GetMute") != 0)
      return;
    if (!speakers_master && !speakers.device.volumes().empty())
      speakers_master = speakers.device.volumes()[0];
    if (&object != speakers_master)
      return;
    if (!counts.go_on(++round))
      return;
    if (round % 32 == 20 || round % 32 == 28) {
      microphone.device.set_state(round % 32 == 20 ? DEVICE_STATE_UNPLUGGED : DEVICE_STATE_ACTIVE);
      audio.notify_state(microphone.device);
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
  // The doubles freed what the program let go: a watch that kept its departed controls, or
  // doubles that kept everything, would not have been flat either.
  EXPECT_GT(audio.world.freed_count(), static_cast<std::size_t>(rounds / 32));
  // The spy saw the names and ids that the doubles handed out.
  EXPECT_GT(spy.allocations(), rounds / 32);
  counts.expect_flat();
  state.reset();
  expect_each_released_once(audio.world);
}

} // namespace
