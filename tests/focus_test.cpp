// The program in front: the foreground window's process over the window-system double, with
// the image of each process from a table or, through the command path, from the system.
#include "dialog/zo_wnd_focus.h"
#include "front/command_state.h"
#include "mixer/zo_mxr_ca.h"
#include "support/ledger.h"
#include "support/run_captured.h"
#include "support/test_text.h"

#include "fake_core_audio.h"
#include "fake_sessions.h"
#include "fake_window_system.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

using fakes::fake_window_system;

// The images that image_reader reads, by process; other processes cannot be read.
std::map<uint32_t, std::wstring> images;

// Reads the shared table rather than a parameter, since a reader is handed only a process and a
// place for the path. A process missing from the table yields false and leaves path as it was,
// which stands for a process whose image cannot be opened. A test has to fill images before it
// passes this function on.
bool read_from_table(uint32_t process_id, wide_text& path) {
  const auto found = images.find(process_id);
  if (found == images.end())
    return false;
  path.assign(found->second.c_str());
  return true;
}

// The numbers only have to differ from one another and from 0, which a case below uses for a
// window without a process. The last of the four is never put into images, so reading it fails.
constexpr DWORD player = 40;
constexpr DWORD frame = 41;
constexpr DWORD store_app = 42;
constexpr DWORD unreadable = 43;

TEST(focus_program, the_program_of_the_window_in_front_or_of_the_app_in_its_frame) {
  // The assignment replaces whatever an earlier test left in the table. The frame's file name is
  // in capitals on purpose: the frame cases below pass only if the host is recognised with letter
  // case aside.
  images = {{player, L"\\Device\\HarddiskVolume3\\Apps\\player.exe"},
            {frame, L"\\Device\\HarddiskVolume3\\Windows\\System32\\APPLICATIONFRAMEHOST.EXE"},
            {store_app, L"\\Device\\HarddiskVolume3\\Program Files\\WindowsApps\\Music.exe"}};
  const HWND front = fake_window_system::window_handle(200);
  const HWND inner = fake_window_system::window_handle(201);
  const HWND app = fake_window_system::window_handle(202);
  const HWND later = fake_window_system::window_handle(203);
  struct focus_case {
    const char* what;
    HWND foreground;
    DWORD front_process;
    // The order counts: the fake enumerates the descendants as they are pushed, and the search
    // ends at the first one that belongs to another process than the frame.
    std::vector<std::pair<HWND, DWORD>> inside; // the frame's descendants and their processes
    bool told;
    const wchar_t* name;
  } const cases[] = {
      {"a program's window", front, player, {}, true, L"player.exe"},
      {"no window in front", nullptr, player, {}, false, L"kept"},
      {"a window without a process", front, 0, {}, false, L"kept"},
      {"a process that cannot be read", front, unreadable, {}, false, L"kept"},
      {"a frame: the app inside",
       front,
       frame,
       {{inner, frame}, {app, store_app}, {later, player}},
       true,
       L"Music.exe"},
      {"a frame with its own windows only", front, frame, {{inner, frame}}, false, L"kept"},
      {"a frame whose app cannot be read", front, frame, {{inner, unreadable}}, false, L"kept"},
      {"a window inside a program that is no frame",
       front,
       player,
       {{app, store_app}},
       true,
       L"player.exe"},
  };
  for (const focus_case& c : cases) {
    // A new double for each case starts the call counts and the list of visited windows from
    // nothing, so the exact counts below belong to one call of read_focus_program.
    fake_window_system windows;
    windows.foreground = c.foreground;
    // The process is entered under front even when no window is in front. That case must therefore
    // fail for want of a window, not for want of a process.
    windows.window_processes[front] = c.front_process;
    for (const auto& child : c.inside) {
      windows.descendants[front].push_back(child.first);
      windows.window_processes[child.first] = child.second;
    }
    wide_text name;
    // A known text goes in first, so that a failed read can be seen to leave the caller's name
    // alone: the rows that are not told expect "kept" back.
    name.assign(L"kept");
    EXPECT_EQ(zolib::wnd::read_focus_program(read_from_table, name), c.told) << c.what;
    EXPECT_EQ(ascii(name.text()), ascii(c.name)) << c.what;
    // Only a frame is looked into, and only until its app is found.
    const bool frame_in_front = c.foreground && c.front_process == frame;
    EXPECT_EQ(windows.count("EnumChildWindows"), frame_in_front ? 1u : 0u) << c.what;
    if (c.told && frame_in_front) {
      // In the told frame case inner belongs to the frame's own process and is passed over, app
      // belongs to another process and ends the search, and later is not reached although its
      // process could be read too.
      EXPECT_EQ(windows.visited, (std::vector<HWND>{inner, app})) << c.what;
    }
  }
}

// Everything needed for an answer is in place here, the window, its process and the image, so the
// one failing call alone can be the cause of the false.
TEST(focus_program, a_failing_call_tells_no_program) {
  images = {{player, L"\\Device\\HarddiskVolume3\\Apps\\player.exe"}};
  for (const char* call : {"GetForegroundWindow", "GetWindowThreadProcessId"}) {
    fake_window_system windows;
    windows.foreground = fake_window_system::window_handle(200);
    windows.window_processes[windows.foreground] = player;
    windows.fail(call);
    wide_text name;
    EXPECT_FALSE(zolib::wnd::read_focus_program(read_from_table, name)) << call;
    EXPECT_EQ(name.length(), 0u) << call;
  }
}

// The name of this test program's image, as a session of this process is named.
std::wstring own_file_name() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring whole(path);
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is
  // returned instead of an exception being thrown.
  return whole.substr(whole.find_last_of(L"\\/") + 1);
}

// Speakers with a session of a program whose name begins with this program's, one of this
// process, and one of a chat program; this process's window is in front.
struct machine {
  // The order of the members matters: speakers and the sessions are references into audio, so
  // audio is built first, and state, being last, is destroyed before the fakes its mixer works on.
  fakes::fake_audio audio;
  fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
  fakes::fake_session_manager& sessions = fakes::attach_sessions(speakers);
  // This session comes before the own one in the list, so a match by prefix would find it first.
  // Its process is 0, so its program can be told only from the identifier set in the constructor.
  fakes::fake_session& longer = sessions.add(L"Longer", 0);
  fakes::fake_session& own = sessions.add(L"Own", GetCurrentProcessId());
  fakes::fake_session& chat = sessions.add(L"Chat", 0);
  fake_window_system windows;
  command_state state;

  machine() {
    audio.set_default(eRender, &speakers);
    const std::wstring endpoint = L"{0.0.0.00000000}.{1}|\\Device\\HarddiskVolume3\\Apps\\";
    const std::wstring mark = L"%b{00000000-0000-0000-0000-000000000000}";
    // With a test program called focus.exe this session belongs to focus.exe.old.exe: it begins
    // with the wanted name and must still not match.
    longer.identifier = endpoint + own_file_name() + L".old.exe" + mark;
    chat.identifier = endpoint + L"chat.exe" + mark;
    windows.foreground = fake_window_system::window_handle(300);
    // The real process number is needed because the command path asks the system for the image,
    // not the table above.
    windows.window_processes[windows.foreground] = GetCurrentProcessId();
    state.code_page = CP_UTF8;
    state.mixer = std::make_unique<zolib::mxr::zo_mxr_ca>(audio.new_enumerator());
  }

  std::string run(std::initializer_list<const wchar_t*> arguments, uint32_t* result) {
    return run_captured(state, arguments, result);
  }

  void expect_all_released() {
    // The run has to end before the releases are counted, because until then state still holds the
    // mixer and what it has selected.
    end_run(state);
    expect_each_released_once(audio.world);
  }
};

TEST(focus_command, sets_the_sessions_of_the_program_in_front_and_no_other) {
  machine m;
  // Starting from 1 shows that the 0 expected below was written by the run.
  uint32_t result = 1;
  const std::string name = ascii(own_file_name().c_str());
  EXPECT_EQ(m.run({L"@__Focus__=30"}, &result),
            "Device: Speakers\r\nControl: " + name + " : Volume =  30\r\n");
  EXPECT_EQ(result, 0u);
  // The level sent for 30 is 0.3f plus a small fixed amount. The vectors compare exact floats, so
  // both the value and the single call are checked.
  EXPECT_EQ(m.own.levels_set, std::vector<float>{0.3f + 0.000001f});
  EXPECT_TRUE(m.longer.levels_set.empty());
  EXPECT_TRUE(m.chat.levels_set.empty());
  // The second run goes on with the same state, so the device line is not printed again. "!" turns
  // the unmuted session to muted, and the volume shown is the 30 set before.
  EXPECT_EQ(m.run({L"@__Focus__=!"}, &result), "Control: " + name + " : Volume =  30 [Mute]\r\n");
  EXPECT_EQ(m.own.mutes_set, std::vector<BOOL>{TRUE});
  m.expect_all_released();
}

TEST(focus_command, nobody_in_front_or_no_session_of_it_fails_after_the_device_line) {
  struct failing_case {
    const char* what;
    // Lambdas without captures convert to this plain function pointer, so a row can carry its own
    // change to the machine, made after construction and before the run.
    void (*arrange)(machine&);
    const wchar_t* argument;
    std::string output;
    uint32_t result;
  } const cases[] = {
      {"no window in front", [](machine& m) { m.windows.foreground = nullptr; }, L"@__Focus__=30",
       "Device: Speakers\r\nDevice control failed.", 40006},
      {"no session of the program", [](machine& m) { m.own.state = AudioSessionStateExpired; },
       L"@__Focus__=30", "Device: Speakers\r\nDevice control failed.", 40006},
      {"no \"=\"", [](machine&) {}, L"@__Focus__", "Device: Speakers\r\nparameter error.", 40005},
      {"another case is a name", [](machine&) {}, L"@__focus__=30",
       "Device: Speakers\r\nDevice control failed.", 40006},
  };
  for (const failing_case& c : cases) {
    machine m;
    c.arrange(m);
    // Here the start value is 0, the opposite of the test above, so that a failure code has to be
    // written to be seen.
    uint32_t result = 0;
    EXPECT_EQ(m.run({c.argument}, &result), c.output) << c.what;
    EXPECT_EQ(result, c.result) << c.what;
    // A failure must not fall back on another session: neither the own one nor the one with the
    // longer name may have been given a level.
    EXPECT_TRUE(m.own.levels_set.empty()) << c.what;
    EXPECT_TRUE(m.longer.levels_set.empty()) << c.what;
    m.expect_all_released();
  }
}

} // namespace
