// A keeper over the doubles keeps its memory flat while a program opens and closes its session
// over and over and a device leaves and comes back: the allocations are counted by this
// executable's own operator new and delete, and the task allocator's blocks (the names and ids
// the doubles hand out, which the program frees with CoTaskMemFree and PropVariantClear) by
// COM's malloc spy (allocation_count.h); the doubles keep no call log and free what the program
// released, so that they stay flat too.

#include "front/command_state.h"
#include "front/report/report.h"
#include "front/report/report_json.h"
#include "mixer/zo_mxr_ca.h"

#include "fake_sessions.h"
#include "support/allocation_count.h"
#include "support/file_bytes.h"
#include "support/ledger.h"
#include "support/made_mixer.h"
#include "support/run_captured.h"
#include "support/stdout_to_nul.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using zolib::mxr::zo_mxr_ca;

// A process id that names no process: its session goes by its display name.
constexpr DWORD gone = 0x7FFFFFF0;

TEST(keep_memory, ten_thousand_sessions_that_open_and_close_leave_the_live_blocks_where_they_were) {
  constexpr int first_rounds = 100;
  constexpr int rounds = 20000;
  fakes::fake_audio audio;
  fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
  audio.set_default(eRender, &speakers);
  fakes::fake_device& headphones = audio.add_device(L"Headphones", eRender);
  headphones.level = 0.3f;
  fakes::fake_session_manager& sessions = fakes::attach_sessions(speakers);
  fakes::fake_session& chat = sessions.add(L"Chat", gone);
  // Told of as created when the chat closes, so that the keeper lists the sessions again; no
  // program of the profile, so that the news is of nothing the keeper has seen.
  fakes::fake_session& other = sessions.add(L"Other", gone);
  other.absent = true;
  chat.level = 0.2f;
  chat.mute = TRUE;
  std::wstring profile;
  {
    report_snapshot snapshot;
    zo_mxr_ca mixer(audio.new_enumerator());
    ASSERT_TRUE(take_report_snapshot(mixer, snapshot));
    // No default to set: this machine has no policy service, and a refusal would end the keeper
    // with 40006.
    snapshot.devices[0].default_roles = 0;
    narrow_text json;
    write_report_json(snapshot, json);
    profile = write_temp_file(std::string(json.text(), json.length()), L"qk");
    ASSERT_FALSE(profile.empty());
  }
  audio.world.keeps_calls = false;
  const co_task_spy spy;
  ASSERT_TRUE(spy.registered());
  auto state = std::make_unique<command_state>();
  state->code_page = CP_UTF8;
  state->mixer = mixer_making_enumerators(audio);

  // Each round starts when the keeper lists the sessions on its own thread: the chat closes or
  // opens, and the notifications tell of it, so that the keeper lists them again. Every other
  // round the chat is there anew, and the keeper sets it. In every ten rounds the headphones
  // leave once and come back, so that the keeper restores them anew.
  const DWORD keeper = GetCurrentThreadId();
  int round = 0;
  counted_rounds counts{first_rounds, first_rounds + rounds};
  // The rounds after one that opened the chat, and those of them that found it set.
  int after_an_opening = 0;
  int found_set = 0;
  audio.world.on_call = [&](const fakes::fake_object&, const char* name) {
    if (GetCurrentThreadId() != keeper ||
        std::strcmp(name, "IAudioSessionManager2::GetSessionEnumerator") != 0)
      return;
    // A listing that the keeper began before it took the quit message is no round.
    if (round == first_rounds + rounds)
      return;
    ++round;
    if (round % 2 == 1 && round > 1) {
      ++after_an_opening;
      found_set += chat.level == 0.2f && chat.mute == TRUE ? 1 : 0;
    }
    if (!counts.go_on(round))
      return;
    if (round % 10 == 3 || round % 10 == 7) {
      headphones.set_state(round % 10 == 3 ? DEVICE_STATE_UNPLUGGED : DEVICE_STATE_ACTIVE);
      headphones.level = 0.8f;
      audio.notify_state(headphones);
    }
    chat.level = 0.9f;
    chat.mute = FALSE;
    if (round % 2 == 0) {
      sessions.open(chat);
      return;
    }
    chat.absent = true;
    IAudioSessionControl* const control = other.hand_out();
    for (IAudioSessionNotification* notification : sessions.notifications())
      notification->OnSessionCreated(control);
    control->Release();
  };
  uint32_t result = 1;
  {
    const stdout_to_nul quiet;
    result = run_as_entry(*state, {L"-k", profile.c_str()});
  }
  audio.world.on_call = nullptr;
  DeleteFileW(profile.c_str());
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(round, first_rounds + rounds);
  // Every opening was set as the profile has it.
  EXPECT_EQ(after_an_opening, (first_rounds + rounds) / 2 - 1);
  EXPECT_EQ(found_set, after_an_opening);
  // The headphones came back to the profile's level.
  EXPECT_EQ(headphones.level, 0.3f);
  EXPECT_GT(audio.world.freed_count(), static_cast<std::size_t>(rounds));
  // The spy saw the names and ids that the doubles handed out.
  EXPECT_GT(spy.allocations(), rounds);
  counts.expect_flat();
  state.reset();
  EXPECT_TRUE(sessions.notifications().empty());
  expect_each_released_once(audio.world);
}

} // namespace
