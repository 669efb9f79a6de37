// quarnw.exe on a display (run_lab_display_test.sh starts Xvfb for it): a keeper that puts a
// profile back, keeps it when the device comes back and ends with 0 on a close sent to its
// window, as taskkill without /f sends it; and the dialog, which opens as quarn.exe's does.
#include "tests/e2e/console_child.h"
#include "tests/lab/e2e/lab_run.h"
#include "tests/support/test_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr DWORD exit_ok = 0;
// Generous bounds on waits for something that must come; nothing here is timed.
constexpr DWORD bound_ms = 30000;

const char* const headphones_id = "{0.0.0.00000000}.{6c616201-0000-4000-8000-000000000002}";

struct window_search {
  DWORD process;
  const wchar_t* title;
  HWND found;
};

// A top-level window of the process: any, visible or not, when title is null, else a visible
// one with the title. EnumWindows passes over message-only windows.
HWND top_level_window(DWORD process, const wchar_t* title) {
  window_search search = {process, title, nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<window_search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t text[64] = {};
        GetWindowTextW(window, text, 64);
        // A dialog counts once it shows.
        if (owner != s->process ||
            (s->title && (std::wstring(text) != s->title || !IsWindowVisible(window))))
          return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND wait_for_window(DWORD process, const wchar_t* title) {
  for (DWORD waited = 0; waited < bound_ms; waited += 50) {
    if (const HWND window = top_level_window(process, title))
      return window;
    Sleep(50);
  }
  return nullptr;
}

TEST(lab_display_keep, quarnw_keeps_the_profile_and_ends_with_0_on_a_close_to_its_window) {
  ASSERT_NE(GetFileAttributesW(quarnw_exe().c_str()), INVALID_FILE_ATTRIBUTES)
      << "no quarnw.exe beside QUARN_EXE";
  const lab_session lab(L"desktop.json", L"display_keep");
  const std::wstring profile = environment_path(L"QUARN_LAB_WORK") + L"\\display_keep.json";
  ASSERT_EQ(lab.run({L"$Headphones", L"m40"}).exit_code, exit_ok);
  const child_result report = lab.run({L"-j"});
  ASSERT_EQ(report.exit_code, exit_ok);
  ASSERT_TRUE(write_file_bytes(profile, report.output));
  ASSERT_EQ(lab.run({L"$Headphones", L"m90"}).exit_code, exit_ok);

  lab.set_environment();
  console_child keeper(quarnw_exe(), {L"-k", profile});
  ASSERT_TRUE(keeper.started()) << "error " << keeper.start_error();
  // The first restore puts every device back, the headphones among them, and the defaults
  // last.
  std::string restored;
  const std::string last = "Default: Microphone (Lab)\r\n";
  while (restored.size() < last.size() ||
         restored.compare(restored.size() - last.size(), last.size(), last) != 0) {
    const std::string more = keeper.read_lines(1, bound_ms);
    ASSERT_FALSE(more.empty()) << "the first restore ended early: " << restored;
    restored += more;
  }
  // The headphones' lines: their master, then their numbered control.
  const std::size_t from = restored.find("Device: Headphones (Lab)\r\n");
  ASSERT_NE(from, std::string::npos) << restored;
  const std::string headphones = restored.substr(from, restored.find("Device: ", from + 1) - from);
  EXPECT_EQ(
      headphones.find("Device: Headphones (Lab)\r\nControl: Headphones (Lab) : Volume =  40\r\n"),
      0u)
      << restored;
  EXPECT_NEAR(lab.device_level(headphones_id), 0.40, 0.00001) << lab.state();

  // Changed, unplugged and plugged in again: the keeper puts the profile's level back.
  ASSERT_EQ(lab.run({L"$Headphones", L"m90"}).exit_code, exit_ok);
  lab.set_device_state(headphones_id, "unplugged");
  lab.set_device_state(headphones_id, "active");
  EXPECT_EQ(keeper.read_lines(lines_in(headphones), bound_ms), headphones);
  EXPECT_NEAR(lab.device_level(headphones_id), 0.40, 0.00001) << lab.state();

  const HWND window = wait_for_window(keeper.id(), nullptr);
  ASSERT_NE(window, nullptr) << "the keeper has no top-level window";
  EXPECT_FALSE(IsWindowVisible(window));
  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0)) << "error " << GetLastError();
  DWORD code = 1;
  EXPECT_TRUE(keeper.wait_exit(bound_ms, &code)) << "still running after the close";
  EXPECT_EQ(code, exit_ok);
  EXPECT_EQ(keeper.read_rest(bound_ms), "");
  // Three runs to make the profile, one change, the keeper.
  EXPECT_EQ(lab.ledger_problems(5), "");
  DeleteFileW(profile.c_str());
}

// The dialog of either program, closed as its close box would: the same window, the same end.
TEST(lab_display_dialog, quarnw_opens_the_dialog_as_quarn_does) {
  const lab_session lab(L"desktop.json", L"display_dialog");
  lab.set_environment();
  std::vector<DWORD> codes;
  for (const std::wstring& program : {quarn_exe(), quarnw_exe()}) {
    console_child dialog(program, {L"-i"});
    ASSERT_TRUE(dialog.started()) << "error " << dialog.start_error();
    const HWND window = wait_for_window(dialog.id(), L"Quarnel");
    ASSERT_NE(window, nullptr) << "no dialog shows";
    ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0)) << "error " << GetLastError();
    DWORD code = ~0u;
    EXPECT_TRUE(dialog.wait_exit(bound_ms, &code)) << "the dialog stays open";
    codes.push_back(code);
  }
  EXPECT_EQ(codes[0], codes[1]);
  EXPECT_EQ(lab.ledger_problems(2), "");
}

} // namespace
