#include "front/command_state.h"
#include "front/pages/page_builder.h"
#include "mixer/zo_mxr_ca.h"
#include "mixer/zo_process_name.h"
#include "support/each_failing_call.h"
#include "support/idle_program.h"
#include "support/ledger.h"
#include "support/run_captured.h"
#include "support/test_text.h"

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

// An identifier as Windows writes it for a program at path.
std::wstring identifier_of(const wchar_t* path) {
  return std::wstring(L"{0.0.0.00000000}.{6c616202-0000-4000-8000-000000000001}|") + path +
         L"%b{00000000-0000-0000-0000-000000000000}";
}

// Each session's name and process id as a list of sessions (the sessions page) gives them.
std::vector<std::pair<std::wstring, DWORD>> names_and_processes(zo_mxr::zo_dev& device) {
  std::vector<std::pair<std::wstring, DWORD>> seen;
  const std::unique_ptr<zo_mxr::zo_sessions> sessions(device.get_sessions(0));
  if (!sessions)
    return seen;
  for (uint32_t n = 0; n < sessions->get_count(); ++n) {
    const std::unique_ptr<zo_mxr::zo_ctl> session(sessions->get_control(n));
    if (session)
      seen.emplace_back(session->get_name(), session->get_process_id());
  }
  return seen;
}

TEST(session_control, names_come_from_the_system_flag_the_identifier_or_the_display_name) {
  idle_program player(temporary_folder() + L"quarn-session-test", L"Player.exe");
  ASSERT_TRUE(player.running());
  const DWORD live = player.process_id();
  struct naming_case {
    const char* what;
    const wchar_t* display_name;
    DWORD process_id;
    const wchar_t* identifier; // null: as Windows builds it from the process
    const char* failing;       // a call of the session that fails, or null
    const wchar_t* name;
    DWORD shown_process;
  } const cases[] = {
      {"system sounds", L"@%SystemRoot%\\System32\\x.dll,-202", 0, nullptr, nullptr,
       L"System Sounds", 0},
      {"a live program", L"Shown name", live, nullptr, nullptr, L"Player.exe", live},
      {"a program whose id Windows gave to another", L"Racer", live,
       L"\\Device\\HarddiskVolume3\\Games\\Racer\\racer.exe", nullptr, L"racer.exe", 0},
      {"a program that ended", L"Old Game", gone,
       L"\\Device\\HarddiskVolume3\\Games\\Old\\oldgame.exe", nullptr, L"oldgame.exe", 0},
      {"a service that may not be opened", L"", also_gone,
       L"\\Device\\HarddiskVolume3\\Windows\\System32\\svchost.exe", nullptr, L"svchost.exe", 0},
      {"no image in the identifier", L"Ended", gone, nullptr, nullptr, L"Ended", 0},
      {"a mark in place of an image", L"Marked", live, L"#", nullptr, L"Marked", 0},
      {"no identifier", L"No identifier", live, nullptr,
       "IAudioSessionControl2::GetSessionIdentifier", L"No identifier", 0},
      {"no process id", L"No id", live, nullptr, "IAudioSessionControl2::GetProcessId",
       L"Player.exe", 0},
  };
  machine m;
  std::vector<std::pair<std::wstring, DWORD>> expected;
  for (const naming_case& c : cases) {
    fakes::fake_session& session = m.speaker_sessions.add(c.display_name, c.process_id);
    session.system_sounds = c.name == std::wstring(L"System Sounds");
    if (c.identifier)
      session.identifier = identifier_of(c.identifier);
    if (c.failing)
      session.fail(c.failing);
    expected.emplace_back(c.name, c.shown_process);
  }
  fakes::fake_session& shared = m.speaker_sessions.add(L"Shared", live);
  shared.several_processes = true;
  expected.emplace_back(L"Player.exe", live);

  std::unique_ptr<zo_mxr> mixer = m.mixer();
  std::unique_ptr<zo_mxr::zo_dev> device(mixer->get_device_by_name(nullptr, nullptr));
  ASSERT_TRUE(device);
  const std::vector<std::pair<std::wstring, DWORD>> seen = names_and_processes(*device);
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t n = 0; n < seen.size(); ++n) {
    const char* what = n < std::size(cases) ? cases[n].what : "a session of several processes";
    EXPECT_EQ(seen[n].first, expected[n].first) << what;
    EXPECT_EQ(seen[n].second, expected[n].second) << what;
  }
  // Numbered selection names a session as the list does.
  std::unique_ptr<zo_mxr::zo_ctl> third(device->get_control(select_session, 0, 2));
  ASSERT_TRUE(third);
  EXPECT_STREQ(third->get_name(), L"racer.exe");
  third.reset();
  EXPECT_EQ(device->get_control(select_session, 0, static_cast<uint32_t>(seen.size())), nullptr);

  // The file name matches from its start, case-blind; the display name is not looked at then.
  for (const wchar_t* name : {L"player", L"PLAYER.EXE", L"Play"}) {
    std::unique_ptr<zo_mxr::zo_ctl> found(device->get_named_control(select_session, 0, name));
    ASSERT_TRUE(found) << ascii(name);
    EXPECT_STREQ(found->get_name(), L"Player.exe");
    EXPECT_TRUE(found->set_volume(20));
  }
  for (const wchar_t* name : {L"Shown", L"Player.exe!", L"layer", L""}) {
    EXPECT_EQ(device->get_named_control(select_session, 0, name), nullptr) << ascii(name);
  }
  EXPECT_EQ(device->get_named_control(zolib::mxr::select_master, 0, L"Player"), nullptr);
  EXPECT_EQ(device->get_named_control(select_session, 0, nullptr), nullptr);
  // Every session of Player.exe moved, the one whose process id is unknown too; the session
  // whose id the player took over did not, nor the one without an identifier.
  const std::vector<fakes::fake_session*>& sessions = m.speaker_sessions.sessions();
  for (size_t n : {1u, 8u, 9u})
    EXPECT_EQ(sessions[n]->levels_set.size(), 3u) << n;
  for (size_t n : {2u, 7u})
    EXPECT_TRUE(sessions[n]->levels_set.empty()) << n;
  std::unique_ptr<zo_mxr::zo_ctl> racer(device->get_named_control(select_session, 0, L"racer"));
  ASSERT_TRUE(racer);
  EXPECT_TRUE(racer->set_volume(70));
  EXPECT_EQ(sessions[2]->levels_set.size(), 1u);
  EXPECT_EQ(sessions[1]->levels_set.size(), 3u);
  racer.reset();

  // The name outlives the program; its process id does not.
  player.end();
  const std::vector<std::pair<std::wstring, DWORD>> after_end = names_and_processes(*device);
  ASSERT_GT(after_end.size(), 1u);
  EXPECT_EQ(after_end[1].first, L"Player.exe");
  EXPECT_EQ(after_end[1].second, 0u);
  device.reset();
  mixer.reset();
  m.expect_all_released();
}

TEST(session_control, a_list_of_sessions_asks_for_the_sessions_once) {
  machine m;
  for (int n = 0; n < 50; ++n)
    m.speaker_sessions.add((L"Program " + std::to_wstring(n)).c_str(), gone);
  m.headset_sessions.add(L"Chat", also_gone);
  const std::wstring page = m.session_page();
  EXPECT_NE(page.find(L"    [0] Program 49 : Volume =  100\r\n"), std::wstring::npos);
  size_t listings = 0;
  size_t counts = 0;
  for (const std::string& call : m.audio.world.calls()) {
    listings += call.find("GetSessionEnumerator") != std::string::npos;
    counts += call.find("IAudioSessionEnumerator::GetCount") != std::string::npos;
  }
  // One listing per device: the speakers, the headset.
  EXPECT_EQ(listings, 2u);
  EXPECT_EQ(counts, 2u);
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

TEST(session_control, a_relative_change_from_a_level_that_cannot_be_read_sends_nothing) {
  machine m;
  fakes::fake_session& loud = m.speaker_sessions.add(L"Player", gone);
  loud.level = 0.8f;
  fakes::fake_session& unread = m.speaker_sessions.add(L"Player", also_gone);
  unread.level = 0.2f;
  unread.fail("ISimpleAudioVolume::GetMasterVolume");
  uint32_t result = 1;
  m.run({L"@player=+5"}, &result);
  EXPECT_EQ(result, 40006u);
  EXPECT_EQ(m.audio.world.count("ISimpleAudioVolume::SetMasterVolume"), 0u);
  EXPECT_EQ(loud.level, 0.8f);
  // An absolute value needs no reading: it is sent.
  unread.clear_faults();
  m.run({L"@player=30"}, &result);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(loud.level, 0.3f + 0.000001f);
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
  EXPECT_EQ(m.session_page(), lines({frame, L"Speakers", L"    [0] System Sounds : Volume =  50",
                                     L"    [0] Player : Volume =  100 [Mute]", L"", frame,
                                     L"Headset", L"    [0] 100%% \"odd\" : Volume =   7", L""}));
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
}

TEST(program_name, the_image_path_lies_between_the_bar_and_the_mark_of_the_identifier) {
  struct identifier_case {
    const wchar_t* identifier;
    const wchar_t* path; // null: none
  } const cases[] = {
      {L"{0.0.0.00000000}.{125eeed2-3cd2-48cf-aac9-8ae0157564ad}|\\Device\\HarddiskVolume3"
       L"\\Program Files\\App\\app.exe%b{00000000-0000-0000-0000-000000000000}",
       L"\\Device\\HarddiskVolume3\\Program Files\\App\\app.exe"},
      {L"{0.0.0.00000000}.{1}|\\Device\\HarddiskVolume1\\Program Files (x86)\\a|b\\b.exe%b{1}",
       L"\\Device\\HarddiskVolume1\\Program Files (x86)\\a|b\\b.exe"},
      {L"{0.0.0.00000000}.{1}|\\Device\\HarddiskVolume1\\x.exe",
       L"\\Device\\HarddiskVolume1\\x.exe"},
      // A folder's name may hold the mark: the path ends at the last one.
      {L"{0.0.0.00000000}.{1}|\\Device\\HarddiskVolume1\\100%best\\%bplay.exe%b{1}",
       L"\\Device\\HarddiskVolume1\\100%best\\%bplay.exe"},
      {L"{0.0.0.00000000}.{1}|#%b{1}", nullptr},
      {L"{0.0.0.00000000}.{1}|%b{00000000-0000-0000-0000-000000000000}", nullptr},
      {L"{0.0.0.00000000}.{1}|\\Device\\HarddiskVolume1\\folder\\%b{1}", nullptr},
      {L"{0.0.0.00000000}.{1}", nullptr},
      {L"", nullptr},
  };
  for (const identifier_case& c : cases) {
    wide_text path;
    path.assign(L"kept");
    EXPECT_EQ(zolib::mxr::read_identifier_image(c.identifier, path), c.path != nullptr)
        << ascii(c.identifier);
    EXPECT_STREQ(path.text(), c.path ? c.path : L"kept") << ascii(c.identifier);
  }
}

TEST(program_name, a_process_runs_the_image_of_its_kernel_path_letter_case_aside) {
  wchar_t image[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  ASSERT_TRUE(QueryFullProcessImageNameW(GetCurrentProcess(), PROCESS_NAME_NATIVE, image, &size));
  std::wstring path(image, size);
  const DWORD self = GetCurrentProcessId();
  EXPECT_TRUE(zolib::mxr::process_runs_image(self, path.c_str())) << ascii(path.c_str());
  std::wstring upper = path;
  CharUpperBuffW(&upper[0], static_cast<DWORD>(upper.size()));
  EXPECT_TRUE(zolib::mxr::process_runs_image(self, upper.c_str()));
  EXPECT_FALSE(zolib::mxr::process_runs_image(self, (path + L"x").c_str()));
  EXPECT_FALSE(zolib::mxr::process_runs_image(self, path.substr(0, path.size() - 1).c_str()));
  EXPECT_FALSE(zolib::mxr::process_runs_image(self, L"\\Device\\HarddiskVolume3\\other.exe"));
  EXPECT_FALSE(zolib::mxr::process_runs_image(gone, path.c_str()));
  EXPECT_FALSE(zolib::mxr::process_runs_image(0, path.c_str()));
}

} // namespace
