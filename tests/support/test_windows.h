#pragma once

// Windows that tests post to and look for: a hidden window of the test's own thread, the
// window that a loop of another thread made, and the console events such a loop takes.

#include "front/ending.h"

#include <windows.h>

#include <ostream>
#include <vector>

// One message as it was posted.
struct posted {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  bool operator==(const posted& other) const {
    return message == other.message && wparam == other.wparam && lparam == other.lparam;
  }
};

inline std::ostream& operator<<(std::ostream& out, const posted& p) {
  return out << "{0x" << std::hex << p.message << ", 0x" << p.wparam << ", " << std::dec << p.lparam
             << "}";
}

// A real window of this thread that is never shown: message-only.
class hidden_window {
public:
  hidden_window()
      : handle(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr)) {}
  hidden_window(const hidden_window&) = delete;
  hidden_window& operator=(const hidden_window&) = delete;
  ~hidden_window() { destroy(); }

  HWND get() const { return handle; }
  void destroy() {
    if (handle)
      DestroyWindow(handle);
    handle = nullptr;
  }
  // The messages posted to the window so far, oldest first, taken off the queue.
  std::vector<posted> take() const {
    std::vector<posted> messages;
    MSG msg = {};
    while (PeekMessageW(&msg, handle, 0, 0, PM_REMOVE))
      messages.push_back({msg.message, msg.wParam, msg.lParam});
    return messages;
  }

private:
  HWND handle;
};

// The window of the class that thread made: top-level, or message-only where the system makes
// no top-level window (Wine without a display). Only that thread's: another test process may
// have a window of the same class on the same desktop.
inline HWND window_of_thread(const wchar_t* window_class, DWORD thread) {
  for (const HWND parent : {HWND(nullptr), HWND_MESSAGE}) {
    HWND found = nullptr;
    while ((found = FindWindowExW(parent, found, window_class, nullptr)) != nullptr)
      if (GetWindowThreadProcessId(found, nullptr) == thread)
        return found;
  }
  return nullptr;
}

// The window of the loop (loop_ending) running on thread.
inline HWND loop_window(DWORD thread) {
  return window_of_thread(L"quarn loop ending", thread);
}

// What the console handler does when a console event comes, tried until a loop takes it.
inline bool console_event(DWORD event) {
  for (int tries = 0; tries < 10000; ++tries) {
    if (loop_console_control(event))
      return true;
    Sleep(1);
  }
  return false;
}
