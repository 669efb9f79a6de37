#include "front/command_state.h"
#include "front/page_builder.h"
#include "mixer/zo_mxr_ca.h"
#include "mixer/zo_process_name.h"
#include "support/each_failing_call.h"
#include "support/idle_program.h"
#include "support/ledger.h"
#include "support/run_captured.h"

#include "fake_sessions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using zolib::mxr::select_session;
using zolib::mxr::zo_mxr;
using zolib::mxr::zo_mxr_ca;

// Process ids that name no process: a session of such a process goes by its display name.
constexpr DWORD gone = 0x7FFFFFF0;
constexpr DWORD also_gone = 0x7FFFFFE0;

// Two playback devices with session managers, the first the default, and a recording device
// without one.
struct machine {
  fakes::fake_audio audio;
  fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
  fakes::fake_device& headset = audio.add_device(L"Headset", eRender);
  fakes::fake_device& microphone = audio.add_device(L"Microphone", eCapture);
  fakes::fake_session_manager& speaker_sessions = fakes::attach_sessions(speakers);
  fakes::fake_session_manager& headset_sessions = fakes::attach_sessions(headset);
  command_state state;

  machine() {
    audio.set_default(eRender, &speakers);
    state.code_page = CP_UTF8;
    state.mixer = mixer();
  }

  std::unique_ptr<zo_mxr> mixer() { return std::make_unique<zo_mxr_ca>(audio.new_enumerator()); }

  // The arguments in turn, up to the first failure; the output and the last result.
  std::string run(std::initializer_list<const wchar_t*> arguments, uint32_t* result = nullptr) {
    return run_captured(state, arguments, result);
  }

  std::wstring session_page() {
    page_builder builder(mixer());
    const wchar_t* page = builder.build_session_list();
    return page ? page : L"(none)";
  }

  void expect_all_released() {
    end_run(state);
    expect_each_released_once(audio.world);
  }
};

const char* const device_line = "Device: Speakers\r\n";

TEST(session_control, values_mutes_and_relative_steps_reach_every_session_of_the_program) {
  machine m;
  fakes::fake_session& player = m.speaker_sessions.add(L"Player", gone);
  fakes::fake_session& second = m.speaker_sessions.add(L"player", also_gone);
  fakes::fake_session& chat = m.speaker_sessions.add(L"Chat App", 0x7FFFFFD0);
  EXPECT_EQ(m.run({L"@player=30"}),
            std::string(device_line) + "Control: Player : Volume =  30\r\n");
  EXPECT_EQ(player.levels_set, std::vector<float>{0.3f + 0.000001f});
  EXPECT_EQ(second.levels_set, std::vector<float>{0.3f + 0.000001f});
  EXPECT_TRUE(chat.levels_set.empty());
  EXPECT_EQ(m.run({L"@player=+5"}), "Control: Player : Volume =  35\r\n");
  EXPECT_EQ(m.run({L"@PLAYER=-"}), "Control: Player : Volume =  35 [Mute]\r\n");
  EXPECT_EQ(player.mutes_set, std::vector<BOOL>{TRUE});
  EXPECT_EQ(second.mutes_set, std::vector<BOOL>{TRUE});
  EXPECT_EQ(m.run({L"@\"Chat App\"=10!"}), "Control: Chat App : Volume =  10 [Mute]\r\n");
  EXPECT_EQ(m.run({L"@chat=+"}), "Control: Chat App : Volume =  10\r\n");
  EXPECT_EQ(chat.mutes_set, (std::vector<BOOL>{TRUE, FALSE}));
  m.expect_all_released();
}

TEST(session_control, reads_the_loudest_session_and_mute_only_when_all_are_muted) {
  machine m;
  fakes::fake_session& quiet = m.speaker_sessions.add(L"Game", gone);
  fakes::fake_session& loud = m.speaker_sessions.add(L"Game", also_gone);
  quiet.level = 0.2f;
  loud.level = 0.7f;
  loud.mute = TRUE;
  EXPECT_EQ(m.run({L"@game=!"}),
            std::string(device_line) + "Control: Game : Volume =  70 [Mute]\r\n");
  // The toggle read "not muted", so it muted both.
  EXPECT_EQ(quiet.mutes_set, std::vector<BOOL>{TRUE});
  EXPECT_EQ(loud.mutes_set, std::vector<BOOL>{TRUE});
  EXPECT_EQ(m.run({L"@game=!"}), "Control: Game : Volume =  70\r\n");
  EXPECT_EQ(quiet.mute, FALSE);
  EXPECT_EQ(loud.mute, FALSE);
  m.expect_all_released();
}

TEST(session_control, the_first_matching_program_in_list_order_wins) {
  machine m;
  m.speaker_sessions.add(L"Paint", gone);
  fakes::fake_session& player = m.speaker_sessions.add(L"Player", also_gone);
  fakes::fake_session& paint_again = m.speaker_sessions.add(L"PAINT", 0x7FFFFFD0);
  EXPECT_EQ(m.run({L"@p=40"}), std::string(device_line) + "Control: Paint : Volume =  40\r\n");
  EXPECT_TRUE(player.levels_set.empty());
  EXPECT_EQ(paint_again.levels_set.size(), 1u);
  EXPECT_EQ(m.run({L"@pl=50"}), "Control: Player : Volume =  50\r\n");
  m.expect_all_released();
}

TEST(session_control, expired_and_volumeless_sessions_are_left_out) {
  machine m;
  fakes::fake_session& expired = m.speaker_sessions.add(L"Player", gone);
  expired.state = AudioSessionStateExpired;
  fakes::fake_session& silent = m.speaker_sessions.add(L"Player", gone);
  silent.offers_volume = false;
  fakes::fake_session& inactive = m.speaker_sessions.add(L"Player", gone);
  inactive.state = AudioSessionStateInactive;
  EXPECT_EQ(m.run({L"@player=30"}),
            std::string(device_line) + "Control: Player : Volume =  30\r\n");
  EXPECT_TRUE(expired.levels_set.empty());
  EXPECT_EQ(inactive.levels_set.size(), 1u);
  inactive.state = AudioSessionStateExpired;
  uint32_t result = 0;
  EXPECT_EQ(m.run({L"@player=30"}, &result), "");
  EXPECT_EQ(result, 40006u);
  EXPECT_FALSE(m.state.control);
  m.expect_all_released();
}

TEST(session_control, a_program_without_sessions_fails_after_the_device_line) {
  struct failing_case {
    const char* what;
    void (*spoil)(machine&);
  } const cases[] = {
      {"no such program", [](machine&) {}},
      {"no session list", [](machine& m) { m.speaker_sessions.enumerates = false; }},
      {"no session manager", [](machine& m) { m.speakers.activate_other = nullptr; }},
  };
  for (const failing_case& c : cases) {
    machine m;
    m.speaker_sessions.add(L"Player", gone);
    c.spoil(m);
    uint32_t result = 0;
    EXPECT_EQ(m.run({L"@nosuch=5"}, &result), device_line) << c.what;
    EXPECT_EQ(result, 40006u) << c.what;
    m.expect_all_released();
  }
}

TEST(session_control, names_come_from_the_system_flag_the_program_file_or_the_display_name) {
  idle_program player(temporary_folder() + L"quarn-session-test", L"Player.exe");
  ASSERT_TRUE(player.running());
  machine m;
  fakes::fake_session& system = m.speaker_sessions.add(L"@%SystemRoot%\\System32\\x.dll,-202", 0);
  system.system_sounds = true;
  m.speaker_sessions.add(L"Shown name", player.process_id());
  m.speaker_sessions.add(L"Ended", gone);
  fakes::fake_session& shared = m.speaker_sessions.add(L"Shared", player.process_id());
  shared.several_processes = true;
  fakes::fake_session& unknown = m.speaker_sessions.add(L"No id", player.process_id());
  unknown.fail("IAudioSessionControl2::GetProcessId");
  std::unique_ptr<zo_mxr> mixer = m.mixer();
  std::unique_ptr<zo_mxr::zo_dev> device(mixer->get_device_by_name(nullptr, nullptr));
  ASSERT_TRUE(device);
  uint32_t count = 0;
  ASSERT_TRUE(device->get_session_count(0, count));
  ASSERT_EQ(count, 5u);
  struct named {
    const wchar_t* name;
    DWORD process_id;
  } const expected[] = {
      {L"System Sounds", 0}, {L"Player.exe", player.process_id()},
      {L"Ended", gone},      {L"Player.exe", player.process_id()},
      {L"No id", 0},
  };
  for (uint32_t n = 0; n < count; ++n) {
    std::unique_ptr<zo_mxr::zo_ctl> session(device->get_control(select_session, 0, n));
    ASSERT_TRUE(session) << n;
    EXPECT_STREQ(session->get_name(), expected[n].name) << n;
    EXPECT_EQ(session->get_process_id(), expected[n].process_id) << n;
  }
  EXPECT_EQ(device->get_control(select_session, 0, count), nullptr);
  // The file name matches from its start, case-blind; the display name is not looked at then.
  for (const wchar_t* name : {L"player", L"PLAYER.EXE", L"Play"}) {
    std::unique_ptr<zo_mxr::zo_ctl> found(device->get_named_control(select_session, 0, name));
    ASSERT_TRUE(found) << name;
    EXPECT_STREQ(found->get_name(), L"Player.exe");
    EXPECT_TRUE(found->set_volume(20));
  }
  for (const wchar_t* name : {L"Shown", L"Player.exe!", L"layer", L""}) {
    EXPECT_EQ(device->get_named_control(select_session, 0, name), nullptr) << name;
  }
  EXPECT_EQ(device->get_named_control(zolib::mxr::select_master, 0, L"Player"), nullptr);
  EXPECT_EQ(device->get_named_control(select_session, 0, nullptr), nullptr);
  // Both sessions of the process moved; the one of unknown process is a program of its own.
  EXPECT_EQ(m.speaker_sessions.sessions()[1]->levels_set.size(), 3u);
  EXPECT_EQ(m.speaker_sessions.sessions()[3]->levels_set.size(), 3u);
  EXPECT_TRUE(unknown.levels_set.empty());

  player.end();
  std::unique_ptr<zo_mxr::zo_ctl> after_end(device->get_control(select_session, 0, 1));
  ASSERT_TRUE(after_end);
  EXPECT_STREQ(after_end->get_name(), L"Shown name");
  after_end.reset();
  device.reset();
  mixer.reset();
  m.expect_all_released();
}

TEST(session_control, keeps_the_master_percent_rule_and_the_balance_without_applying_it) {
  machine m;
  fakes::fake_session& game = m.speaker_sessions.add(L"Game", gone);
  EXPECT_EQ(m.run({L"b50@game=80"}), std::string(device_line) + "Control: Game : Volume =  80\r\n");
  ASSERT_TRUE(m.state.control);
  EXPECT_EQ(m.state.control->get_balance(), 50);
  EXPECT_EQ(m.state.control->get_channels(), 1u);
  EXPECT_EQ(m.state.control->get_device(), m.state.device.get());
  EXPECT_FALSE(m.state.control->is_own_notification(0, 0));
  m.run({L"b0@game=0", L"@game=150"});
  EXPECT_TRUE(m.state.control->set_volume(-20));
  EXPECT_EQ(game.levels_set, (std::vector<float>{0.8f + 0.000001f, 0.0f, 1.0f, 0.0f}));
  for (int32_t percent = 0; percent <= 100; ++percent) {
    EXPECT_TRUE(m.state.control->set_volume(percent));
    EXPECT_EQ(m.state.control->get_volume(), percent);
  }
  game.fail("ISimpleAudioVolume::GetMasterVolume");
  game.fail("ISimpleAudioVolume::GetMute");
  game.mute = TRUE;
  EXPECT_EQ(m.state.control->get_volume(), 0);
  EXPECT_FALSE(m.state.control->get_mute());
  m.expect_all_released();
}

TEST(session_control, a_session_that_refuses_a_change_makes_the_change_false) {
  machine m;
  fakes::fake_session& refusing = m.speaker_sessions.add(L"Game", gone);
  fakes::fake_session& taking = m.speaker_sessions.add(L"Game", also_gone);
  refusing.fail("ISimpleAudioVolume::SetMasterVolume");
  refusing.fail("ISimpleAudioVolume::SetMute");
  m.run({L"@game="});
  ASSERT_TRUE(m.state.control);
  EXPECT_FALSE(m.state.control->set_volume(40));
  EXPECT_FALSE(m.state.control->set_mute(true));
  EXPECT_EQ(taking.levels_set, std::vector<float>{0.4f + 0.000001f});
  EXPECT_EQ(taking.mutes_set, std::vector<BOOL>{TRUE});
  refusing.clear_faults();
  EXPECT_TRUE(m.state.control->set_volume(50));
  EXPECT_TRUE(m.state.control->set_mute(false));
  m.expect_all_released();
}

TEST(session_control, device_controls_have_no_process) {
  machine m;
  m.run({L"m"});
  ASSERT_TRUE(m.state.control);
  EXPECT_EQ(m.state.control->get_process_id(), 0u);
  m.expect_all_released();
}

TEST(session_control, every_failing_session_call_gives_0_or_40006_and_releases_all) {
  const auto prepare = [](machine& m) {
    m.speaker_sessions.add(L"Other", gone);
    m.speaker_sessions.add(L"Player", also_gone);
    m.speaker_sessions.add(L"Player", 0x7FFFFFD0).mute = TRUE;
  };
  fail_each_call(20, [&](size_t fault) {
    machine m;
    prepare(m);
    m.audio.world.fail_call(fault);
    uint32_t result = 1;
    const std::string output = m.run({L"@player=+5!"}, &result);
    EXPECT_TRUE(result == 0 || result == 40006) << result;
    if (result == 0) {
      EXPECT_NE(output.find("Control: Player : Volume = "), std::string::npos) << output;
    }
    const std::vector<std::string> calls = m.audio.world.calls();
    m.expect_all_released();
    return calls;
  });
}

// ---- the sessions page

const wchar_t* const frame = L"========================================";

std::wstring lines(std::initializer_list<const wchar_t*> items) {
  std::wstring text;
  for (const wchar_t* item : items)
    text += std::wstring(item) + L"\r\n";
  return text;
}

TEST(session_page, one_frame_per_listing_device_one_line_per_live_session) {
  machine m;
  fakes::fake_session& system = m.speaker_sessions.add(L"@%SystemRoot%\\x.dll,-202", 0);
  system.system_sounds = true;
  system.level = 0.5f;
  fakes::fake_session& player = m.speaker_sessions.add(L"Player", gone);
  player.mute = TRUE;
  m.speaker_sessions.add(L"Old", gone).state = AudioSessionStateExpired;
  fakes::fake_session& odd = m.headset_sessions.add(L"100%% \"odd\"", also_gone);
  odd.level = 0.07f;
  EXPECT_EQ(m.session_page(),
            lines({frame, L"Speakers", L"    [0] System Sounds : Volume =  50",
                   L"    [2147483632] Player : Volume =  100 [Mute]", L"", frame, L"Headset",
                   L"    [2147483616] 100%% \"odd\" : Volume =   7", L""}));
  m.expect_all_released();
}

TEST(session_page, devices_that_list_nothing_are_framed_empty_or_left_out) {
  machine m;
  m.headset_sessions.enumerates = false;
  EXPECT_EQ(m.session_page(), lines({frame, L"Speakers", L""}));
  m.speaker_sessions.enumerates = false;
  EXPECT_EQ(m.session_page(), L"(none)");
  m.expect_all_released();
}

TEST(session_page, no_devices_give_an_empty_page) {
  fakes::fake_audio audio;
  page_builder builder(std::make_unique<zo_mxr_ca>(audio.new_enumerator()));
  const wchar_t* page = builder.build_session_list();
  ASSERT_NE(page, nullptr);
  EXPECT_STREQ(page, L"");
}

TEST(session_page, every_failing_call_leaves_a_page_or_none_and_releases_all) {
  const auto prepare = [](machine& m) {
    m.speaker_sessions.add(L"Player", gone);
    m.headset_sessions.add(L"Chat", also_gone);
  };
  fail_each_call(20, [&](size_t fault) {
    machine m;
    prepare(m);
    m.audio.world.fail_call(fault);
    const std::wstring page = m.session_page();
    // Empty only when the device count itself could not be read.
    EXPECT_TRUE(page == L"(none)" || page.rfind(frame, 0) == 0 || (page.empty() && fault <= 1))
        << std::string(page.begin(), page.end());
    const std::vector<std::string> calls = m.audio.world.calls();
    m.expect_all_released();
    return calls;
  });
}

TEST(program_name, is_the_image_file_without_its_folder) {
  EXPECT_STREQ(zolib::mxr::file_name_of(L"C:\\Program Files\\Player\\player.exe"), L"player.exe");
  EXPECT_STREQ(zolib::mxr::file_name_of(L"Z:/tmp/a.exe"), L"a.exe");
  EXPECT_STREQ(zolib::mxr::file_name_of(L"plain.exe"), L"plain.exe");
  EXPECT_STREQ(zolib::mxr::file_name_of(L"C:\\folder\\"), L"");
  wide_text name;
  name.assign(L"kept");
  EXPECT_FALSE(zolib::mxr::read_program_name(0, name));
  EXPECT_FALSE(zolib::mxr::read_program_name(gone, name));
  EXPECT_STREQ(name.text(), L"kept");
  ASSERT_TRUE(zolib::mxr::read_program_name(GetCurrentProcessId(), name));
  EXPECT_STREQ(name.text(), L"session_tests.exe");
}

} // namespace
