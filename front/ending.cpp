#include "front/ending.h"

#include <atomic>
#include <initializer_list>

namespace {

// The window of the loop that the console handler ends; null while no loop runs.
std::atomic<HWND> loop_window{nullptr};
// What a close or the session's end leaves the process with: the run's result as far as known.
std::atomic<UINT> exit_code{0};
// A console close ended the loop: it releases everything before the process is left.
std::atomic<bool> closing{false};
// Set once the loop's thread has released everything; made with the first loop.
HANDLE released = nullptr;
// Installed with the first loop and never removed: removing it on the loop's thread while a
// console close runs the handler on another thread can hold both up past the system's limit.
bool handler_installed = false;

void leave_by_exit(UINT exit_code) {
  ExitProcess(exit_code);
}
std::atomic<leave_step> leave{leave_by_exit};

const wchar_t window_class[] = L"quarn loop ending";

bool register_window_class(WNDPROC procedure) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW description = {};
    description.cbSize = sizeof description;
    description.lpfnWndProc = procedure;
    description.hInstance = GetModuleHandleW(nullptr);
    description.lpszClassName = window_class;
    registered = RegisterClassExW(&description) != 0;
  }
  return registered;
}

} // namespace

loop_ending::loop_ending(release_step release, void* owner) : release(release), owner(owner) {
  if (!released)
    released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (released)
    ResetEvent(released);
  closing.store(false);
  exit_code.store(0);
  // Top-level, never shown: a message-only window gets no WM_QUERYENDSESSION. Where no
  // top-level window can be made (Wine without a display) a message-only one still carries the
  // callbacks' messages.
  if (register_window_class(&loop_ending::window_procedure)) {
    for (const HWND parent : {HWND(nullptr), HWND_MESSAGE}) {
      handle = CreateWindowExW(0, window_class, L"", WS_POPUP, 0, 0, 0, 0, parent, nullptr,
                               GetModuleHandleW(nullptr), this);
      if (handle)
        break;
    }
  }
  // A close posted at once waits in the window's queue for the loop.
  loop_window.store(handle);
  if (!handler_installed)
    handler_installed = SetConsoleCtrlHandler(loop_console_control, TRUE) != FALSE;
}

void loop_ending::set_exit_code(uint32_t code) const {
  exit_code.store(code);
}

loop_ending::~loop_ending() {
  loop_window.store(nullptr);
  if (closing.load())
    release(owner);
  if (handle)
    DestroyWindow(handle);
  if (released)
    SetEvent(released);
}

LRESULT CALLBACK loop_ending::window_procedure(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* self = reinterpret_cast<loop_ending*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_QUERYENDSESSION)
    return TRUE;
  // A polite end from outside (taskkill without /f closes the top-level windows): the loop ends
  // as on Ctrl+C, where the default would destroy the window and leave the loop deaf.
  if (message == WM_CLOSE) {
    PostQuitMessage(0);
    return 0;
  }
  if (message == WM_ENDSESSION) {
    // The session may end as soon as this returns: everything goes first.
    if (wparam && self) {
      self->release(self->owner);
      leave.load()(exit_code.load());
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

BOOL WINAPI loop_console_control(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
    return FALSE;
  // A close is marked before the loop is looked for, as the loop's end clears the thread before
  // it looks for the mark: a loop found here that ends meanwhile sees the mark and releases
  // everything before the wait below returns, never after the process has been left.
  if (event == CTRL_CLOSE_EVENT)
    closing.store(true);
  const HWND window = loop_window.load();
  if (!window)
    return FALSE;
  // The quit is for PostQuitMessage on the loop's own thread, not for a post from another: the
  // close goes to the window, which quits its loop.
  if (!PostMessageW(window, WM_CLOSE, 0, 0))
    return FALSE;
  if (event == CTRL_CLOSE_EVENT) {
    // The system ends the process once this returns, with an exit code of its own: the
    // process is left here with the run's own code once the loop's thread has released
    // everything, or at the bound, before the system's limit, with the code known by then.
    WaitForSingleObject(released, close_wait_ms);
    leave.load()(exit_code.load());
  }
  return TRUE;
}

leave_step use_leave_step(leave_step step) {
  return leave.exchange(step ? step : leave_by_exit);
}
