// The program in front (@__Focus__=) through the real quarn.exe against the lab, on a display
// of its own (run_lab_focus.sh): the sessions of setups/sessions.json belong to windowed copies
// of lab_focus_window.exe named player.exe, paint.exe and chat.exe, and a window of one of them
// is in front, as a person's program is when a hotkey starts quarn.
#include "tests/lab/e2e/lab_run.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr DWORD exit_ok = 0;
constexpr DWORD exit_device_control_failed = 40006;

// What lab_focus_window.exe takes as the request to come to the front.
constexpr UINT take_front = WM_APP + 7;
// How long a program may take to open its window or to come to the front: a bound for a
// loaded machine, not a measure.
constexpr DWORD window_bound_ms = 30000;

const char* const speakers_line = "Device: Speakers (Lab)\r\n";

std::wstring beside_this_program(const wchar_t* name) {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring self(path, n);
  return self.substr(0, self.find_last_of(L'\\') + 1) + name;
}

struct window_search {
  DWORD process_id;
  HWND found;
};

BOOL CALLBACK take_window_of(HWND window, LPARAM lparam) {
  window_search& search = *reinterpret_cast<window_search*>(lparam);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != search.process_id || !IsWindowVisible(window))
    return TRUE;
  search.found = window;
  return FALSE;
}

// A copy of lab_focus_window.exe under a name of the test's choosing, running with its window
// open: a top-level one, or one inside another program's window. Ended and deleted when the
// object goes.
class windowed_program {
public:
  windowed_program(const std::wstring& folder, const std::wstring& name, HWND inside = nullptr)
      : path_(folder + L"\\" + name) {
    CreateDirectoryW(folder.c_str(), nullptr);
    if (!CopyFileW(beside_this_program(L"lab_focus_window.exe").c_str(), path_.c_str(), FALSE))
      return;
    std::wstring line = L"\"" + path_ + L"\"";
    if (inside) {
      wchar_t handle[32] = {};
      swprintf(handle, 32, L" --inside %llx",
               static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(inside)));
      line += handle;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(path_.c_str(), &line[0], nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                        nullptr, &startup, &started))
      return;
    CloseHandle(started.hThread);
    process_ = started.hProcess;
    process_id_ = started.dwProcessId;
    for (DWORD waited = 0; !window_ && waited < window_bound_ms; waited += 50) {
      window_search search{process_id_, nullptr};
      if (inside)
        EnumChildWindows(inside, take_window_of, reinterpret_cast<LPARAM>(&search));
      else
        EnumWindows(take_window_of, reinterpret_cast<LPARAM>(&search));
      window_ = search.found;
      if (!window_)
        Sleep(50);
    }
  }
  windowed_program(const windowed_program&) = delete;
  windowed_program& operator=(const windowed_program&) = delete;
  ~windowed_program() {
    if (process_) {
      TerminateProcess(process_, 0);
      WaitForSingleObject(process_, INFINITE);
      CloseHandle(process_);
    }
    DeleteFileW(path_.c_str());
  }

  bool ready() const { return window_ != nullptr; }
  DWORD process_id() const { return process_id_; }
  HWND window() const { return window_; }

  // Has the program bring its window to the front; true once it is the foreground window.
  bool to_front() const {
    PostMessageW(window_, take_front, 0, 0);
    return in_front();
  }
  bool in_front() const {
    for (DWORD waited = 0; waited < window_bound_ms; waited += 50) {
      if (GetForegroundWindow() == window_)
        return true;
      Sleep(50);
    }
    return false;
  }

private:
  std::wstring path_;
  HANDLE process_ = nullptr;
  DWORD process_id_ = 0;
  HWND window_ = nullptr;
};

// The programs' folder and the lab; QUARN_LAB_PROCESSES names the programs' processes.
struct focus_lab {
  std::wstring folder;
  lab_session lab;

  explicit focus_lab(const std::wstring& name)
      : folder(environment_path(L"QUARN_LAB_WORK") + L"\\" + name + L"-programs"),
        lab(L"sessions.json", name) {}
  ~focus_lab() {
    SetEnvironmentVariableW(L"QUARN_LAB_PROCESSES", nullptr);
    RemoveDirectoryW(folder.c_str());
  }

  void name_processes(const windowed_program& player, const windowed_program& paint,
                      const windowed_program& chat) const {
    const std::wstring processes = L"player=" + std::to_wstring(player.process_id()) + L";paint=" +
                                   std::to_wstring(paint.process_id()) + L";chat=" +
                                   std::to_wstring(chat.process_id());
    SetEnvironmentVariableW(L"QUARN_LAB_PROCESSES", processes.c_str());
  }

  child_result run(const std::vector<std::wstring>& arguments) const {
    lab.clear_ledger();
    const child_result result = lab.run(arguments);
    EXPECT_TRUE(result.started) << "CreateProcessW failed, error " << result.start_error;
    EXPECT_EQ(lab.ledger_problems(), "");
    return result;
  }

  // The level each session of the setup has in the state file, by name; sessions that no run
  // changed are left out.
  std::vector<std::pair<std::string, double>> levels() const {
    std::vector<std::pair<std::string, double>> seen;
    const nlohmann::json state = nlohmann::json::parse(lab.state(), nullptr, false);
    if (!state.is_object() || !state.contains("sessions"))
      return seen;
    for (const auto& entry : state["sessions"].items()) {
      if (entry.value().contains("level"))
        seen.emplace_back(entry.key(), entry.value()["level"].get<double>());
    }
    return seen;
  }
  bool muted(const char* session) const {
    const nlohmann::json state = nlohmann::json::parse(lab.state(), nullptr, false);
    return state.is_object() && state.contains("sessions") && state["sessions"].contains(session) &&
           state["sessions"][session].value("mute", false);
  }
};

using levels = std::vector<std::pair<std::string, double>>;

// Levels as the state keeps them, to the precision of a percent.
levels rounded(levels seen) {
  for (auto& entry : seen)
    entry.second = static_cast<int>(entry.second * 100 + 0.5) / 100.0;
  return seen;
}

TEST(lab_focus, the_program_in_front_takes_each_command_and_no_other_does) {
  const focus_lab f(L"focus_programs");
  const windowed_program paint(f.folder, L"paint.exe");
  const windowed_program chat(f.folder, L"chat.exe");
  const windowed_program player(f.folder, L"player.exe");
  ASSERT_TRUE(paint.ready() && chat.ready() && player.ready());
  f.name_processes(player, paint, chat);
  ASSERT_TRUE(player.in_front());

  child_result result = f.run({L"@__Focus__=30"});
  EXPECT_EQ(result.output, std::string(speakers_line) + "Control: player.exe : Volume =  30\r\n");
  EXPECT_EQ(result.exit_code, exit_ok);
  EXPECT_EQ(rounded(f.levels()), (levels{{"player", 0.3}, {"player-video", 0.3}}));

  ASSERT_TRUE(paint.to_front());
  result = f.run({L"@__Focus__=-"});
  EXPECT_EQ(result.output,
            std::string(speakers_line) + "Control: paint.exe : Volume =  80 [Mute]\r\n");
  EXPECT_EQ(result.exit_code, exit_ok);
  EXPECT_TRUE(f.muted("paint"));
  EXPECT_FALSE(f.muted("player"));
  EXPECT_FALSE(f.muted("player-video"));
  // The paint's level stays as it was; its entry holds it beside the mute.
  EXPECT_EQ(rounded(f.levels()), (levels{{"paint", 0.8}, {"player", 0.3}, {"player-video", 0.3}}));

  // The chat plays on the headphones: on the speakers it has no session.
  ASSERT_TRUE(chat.to_front());
  result = f.run({L"@__Focus__=50"});
  EXPECT_EQ(result.output, std::string(speakers_line) + "Device control failed.");
  EXPECT_EQ(result.exit_code, exit_device_control_failed);
  result = f.run({L"$Headphones @__Focus__=50+"});
  EXPECT_EQ(result.output, "Device: Headphones (Lab)\r\nControl: chat.exe : Volume =  50\r\n");
  EXPECT_EQ(result.exit_code, exit_ok);
  EXPECT_FALSE(f.muted("chat"));
  EXPECT_EQ(rounded(f.levels()),
            (levels{{"chat", 0.5}, {"paint", 0.8}, {"player", 0.3}, {"player-video", 0.3}}));

  // The program in front gets a device of its own, by its whole name as well.
  result = f.run({L"$Headphones @__Focus__=*"});
  EXPECT_EQ(result.output,
            "Device: Headphones (Lab)\r\nDefault for chat.exe: Headphones (Lab)\r\n");
  EXPECT_EQ(result.exit_code, exit_ok);
  const nlohmann::json state = nlohmann::json::parse(f.lab.state(), nullptr, false);
  ASSERT_TRUE(state.is_object());
  EXPECT_TRUE(state.contains("own_devices") && state["own_devices"].contains("chat.exe"))
      << state.dump();
  EXPECT_FALSE(state.contains("own_devices") && state["own_devices"].contains("player.exe"));

  ASSERT_TRUE(player.to_front());
  result = f.run({L"@__Focus__=+10"});
  EXPECT_EQ(result.output, std::string(speakers_line) + "Control: player.exe : Volume =  40\r\n");
  EXPECT_EQ(rounded(f.levels()),
            (levels{{"chat", 0.5}, {"paint", 0.8}, {"player", 0.4}, {"player-video", 0.4}}));
}

TEST(lab_focus, a_store_apps_frame_in_front_names_the_app_it_holds) {
  const focus_lab f(L"focus_frame");
  const windowed_program player(f.folder, L"player.exe");
  const windowed_program chat(f.folder, L"chat.exe");
  const windowed_program frame(f.folder, L"ApplicationFrameHost.exe");
  ASSERT_TRUE(player.ready() && chat.ready() && frame.ready());
  ASSERT_TRUE(frame.in_front());
  const windowed_program paint(f.folder, L"paint.exe", frame.window());
  ASSERT_TRUE(paint.ready());
  f.name_processes(player, paint, chat);
  ASSERT_TRUE(frame.in_front());

  const child_result result = f.run({L"@__Focus__=25"});
  EXPECT_EQ(result.output, std::string(speakers_line) + "Control: paint.exe : Volume =  25\r\n");
  EXPECT_EQ(result.exit_code, exit_ok);
  EXPECT_EQ(rounded(f.levels()), (levels{{"paint", 0.25}}));
}

} // namespace
