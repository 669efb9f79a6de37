// window_probe.exe: reads the information dialog of a running quarn.exe -i from outside, for the
// window test. Runs in the same Wine prefix and on the same display as the dialog.
//
//   window_probe wait SECONDS             until a "Quarnel" dialog shows its list; 0 when it does
//   window_probe read DIR                 writes DIR/state.txt (key=value lines), DIR/version.txt,
//                                         DIR/page.txt and DIR/items.txt (text TAB data), UTF-8
//   window_probe colours                  the system's light colours: dialog=RRGGBB list=RRGGBB
//   window_probe gone SECONDS             until no "Quarnel" dialog is left; 0 when none is
#include "../support/file_bytes.h"
#include "../support/test_text.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

HWND find_dialog() {
  return FindWindowW(L"#32770", L"Quarnel");
}

// The text of a control of another process: WM_GETTEXT is marshalled across processes.
std::wstring control_text(HWND control) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
    return L"<no answer>";
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(control, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(&text[0]),
                      SMTO_ABORTIFHUNG, 5000, &copied);
  text.resize(copied);
  return text;
}

LRESULT ask(HWND control, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
  DWORD_PTR result = static_cast<DWORD_PTR>(-1);
  SendMessageTimeoutW(control, message, wparam, lparam, SMTO_ABORTIFHUNG, 5000, &result);
  return static_cast<LRESULT>(result);
}

std::string rect_text(HWND window, bool client) {
  RECT rect{};
  if (client) {
    GetClientRect(window, &rect);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    OffsetRect(&rect, origin.x, origin.y);
  } else {
    GetWindowRect(window, &rect);
  }
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%ld,%ld,%ld,%ld", rect.left, rect.top,
                rect.right - rect.left, rect.bottom - rect.top);
  return buffer;
}

int read_dialog(const std::string& dir) {
  HWND dialog = find_dialog();
  if (!dialog) {
    std::fprintf(stderr, "window_probe: no Quarnel dialog\n");
    return 1;
  }
  HWND list = GetDlgItem(dialog, 1010);
  HWND page = GetDlgItem(dialog, 1002);
  HWND version = GetDlgItem(dialog, 1001);
  HWND button = GetDlgItem(dialog, IDOK);
  if (!list || !page || !version || !button) {
    std::fprintf(stderr, "window_probe: a control is missing\n");
    return 1;
  }
  std::string items;
  const LRESULT count = ask(list, LB_GETCOUNT);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = ask(list, LB_GETTEXTLEN, i);
    std::wstring text(length > 0 ? length + 1 : 1, L'\0');
    const LRESULT copied = ask(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(&text[0]));
    text.resize(copied > 0 ? copied : 0);
    items += utf8(text) + "\t" + std::to_string(ask(list, LB_GETITEMDATA, i)) + "\n";
  }
  // The work area of the monitor the dialog is on, as the dialog itself would ask for it.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor)) {
    std::fprintf(stderr, "window_probe: no monitor information\n");
    return 1;
  }
  char work[96];
  std::snprintf(work, sizeof work, "%ld,%ld,%ld,%ld", monitor.rcWork.left, monitor.rcWork.top,
                monitor.rcWork.right - monitor.rcWork.left,
                monitor.rcWork.bottom - monitor.rcWork.top);
  std::string state;
  state += "title=" + utf8(control_text(dialog)) + "\n";
  state += "work_area=" + std::string(work) + "\n";
  state += "dialog_window=" + rect_text(dialog, false) + "\n";
  state += "dialog_client=" + rect_text(dialog, true) + "\n";
  state += "list_client=" + rect_text(list, true) + "\n";
  state += "page_client=" + rect_text(page, true) + "\n";
  state += "version_client=" + rect_text(version, true) + "\n";
  state += "version_window=" + rect_text(version, false) + "\n";
  state += "list_window=" + rect_text(list, false) + "\n";
  state += "page_window=" + rect_text(page, false) + "\n";
  state += "button_window=" + rect_text(button, false) + "\n";
  state += "item_height=" + std::to_string(ask(list, LB_GETITEMHEIGHT, 0)) + "\n";
  state += "count=" + std::to_string(count) + "\n";
  state += "selected=" + std::to_string(ask(list, LB_GETCURSEL)) + "\n";
  state += "button=" + utf8(control_text(button)) + "\n";
  const std::wstring folder = from_code_page(CP_ACP, dir);
  const bool ok = write_file_bytes(folder + L"/state.txt", state) &&
                  write_file_bytes(folder + L"/items.txt", items) &&
                  write_file_bytes(folder + L"/version.txt", utf8(control_text(version))) &&
                  write_file_bytes(folder + L"/page.txt", utf8(control_text(page)));
  return ok ? 0 : 1;
}

int wait_for(double seconds, bool present) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
  do {
    HWND dialog = find_dialog();
    if (!present && !dialog)
      return 0;
    // Shown and filled: WM_INITDIALOG has run once the list has its items.
    if (present && dialog && IsWindowVisible(dialog) &&
        ask(GetDlgItem(dialog, 1010), LB_GETCOUNT) > 0)
      return 0;
    Sleep(100);
  } while (GetTickCount64() < end);
  return 1;
}

} // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "wait" && argc == 3)
    return wait_for(std::atof(argv[2]), true);
  if (command == "gone" && argc == 3)
    return wait_for(std::atof(argv[2]), false);
  if (command == "read" && argc == 3)
    return read_dialog(argv[2]);
  if (command == "colours" && argc == 2) {
    const COLORREF dialog = GetSysColor(COLOR_BTNFACE);
    const COLORREF list = GetSysColor(COLOR_WINDOW);
    std::printf("dialog=%02X%02X%02X list=%02X%02X%02X\n", GetRValue(dialog), GetGValue(dialog),
                GetBValue(dialog), GetRValue(list), GetGValue(list), GetBValue(list));
    return 0;
  }
  std::fprintf(stderr, "usage: window_probe wait|gone SECONDS | read DIR | colours\n");
  return 2;
}
