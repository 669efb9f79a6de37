// A long run of -e over the doubles: ten thousand changes in a row give ten thousand lines, each
// a whole JSON object, and the live blocks of the allocator stay where they were (counted by
// this executable's own operator new and delete, allocation_count.h; the doubles' call log is
// off, so that they stay flat too). The lines go to a file, which allocates nothing here.

#include "front/command_state.h"

#include "fake_sessions.h"
#include "support/allocation_count.h"
#include "support/ledger.h"
#include "support/made_mixer.h"
#include "support/run_captured.h"
#include "support/stdout_capture.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

TEST(events_memory, ten_thousand_changes_give_ten_thousand_whole_lines_and_no_growth) {
  constexpr int first_rounds = 100;
  constexpr int rounds = 10000;
  fakes::fake_audio audio;
  fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
  audio.set_default(eRender, &speakers);
  fakes::fake_meter& meter = fakes::attach_meter(speakers);
  fakes::fake_session_manager& sessions = fakes::attach_sessions(speakers);
  fakes::fake_session& player = sessions.add(L"Player", 0x7FFFFFF0);
  audio.world.keeps_calls = false;
  auto state = std::make_unique<command_state>();
  state->code_page = CP_UTF8;
  state->mixer = mixer_making_enumerators(audio);

  // Every line ends with a read of a meter: the master's line with the speakers', a session's
  // with the player's. The first read after the report line starts the rounds; each round makes
  // the next change, of the master and of the player's session in turn, so that every change
  // comes alone and has a line of its own.
  int round = -1;
  int changes = 0;
  counted_rounds counts{first_rounds, first_rounds + rounds};
  audio.world.on_call = [&](const fakes::fake_object& object, const char* name) {
    if (name[0] != 'I' || std::strcmp(name, "IAudioMeterInformation::GetPeakValue") != 0)
      return;
    // The report line reads both meters, then the sessions' listing the player's.
    if (round < 0) {
      if (&object == &meter)
        round = -2;
      return;
    }
    if (!counts.go_on(++round))
      return;
    ++changes;
    if (round % 2) {
      speakers.level = round % 4 == 1 ? 0.25f : 0.75f;
      AUDIO_VOLUME_NOTIFICATION_DATA data = {};
      for (const fakes::fake_endpoint_volume* volume : speakers.volumes())
        for (IAudioEndpointVolumeCallback* callback : volume->callbacks())
          callback->OnNotify(&data);
    } else {
      player.level = round % 4 == 0 ? 0.5f : 0.125f;
      player.tell_volume();
    }
  };
  uint32_t result = 1;
  std::string output;
  {
    stdout_capture capture;
    // The listing after the report ends the start: its read of the player's meter begins round 0.
    const auto start = audio.world.on_call;
    audio.world.on_call = [&](const fakes::fake_object& object, const char* name) {
      const bool player_meter = &object == &player && name[0] == 'I' &&
                                std::strcmp(name, "IAudioMeterInformation::GetPeakValue") == 0;
      // The report's read of it first.
      if (round == -2 && player_meter) {
        round = -3;
        return;
      }
      if (round == -3 && player_meter) {
        round = 0;
        ++changes;
        speakers.level = 0.5f;
        AUDIO_VOLUME_NOTIFICATION_DATA data = {};
        for (const fakes::fake_endpoint_volume* volume : speakers.volumes())
          for (IAudioEndpointVolumeCallback* callback : volume->callbacks())
            callback->OnNotify(&data);
        return;
      }
      start(object, name);
    };
    result = run_as_entry(*state, {L"-e"});
    audio.world.on_call = nullptr;
    output = capture.text();
  }
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(round, first_rounds + rounds);
  counts.expect_flat();

  // The report, then one line for each change.
  size_t lines = 0;
  size_t torn = 0;
  for (size_t at = 0; at < output.size();) {
    const size_t end = output.find("\r\n", at);
    if (end == std::string::npos) {
      ++torn;
      break;
    }
    const nlohmann::json line = nlohmann::json::parse(output.substr(at, end - at), nullptr, false);
    if (!line.is_object() || !line.contains("event"))
      ++torn;
    ++lines;
    at = end + 2;
  }
  EXPECT_EQ(torn, 0u);
  EXPECT_GE(changes, rounds);
  EXPECT_EQ(lines, static_cast<size_t>(1 + changes));
  state.reset();
  expect_each_released_once(audio.world);
}

} // namespace
