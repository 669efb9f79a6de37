#pragma once

#include <windows.h>

// The window of the loop (loop_ending) running on thread: top-level, or message-only where the
// system makes no top-level window (Wine without a display). Only that thread's: a loop of
// another test process has a window of the same class on the same desktop.
inline HWND loop_window(DWORD thread) {
  for (const HWND parent : {HWND(nullptr), HWND_MESSAGE}) {
    HWND found = nullptr;
    while ((found = FindWindowExW(parent, found, L"quarn loop ending", nullptr)) != nullptr)
      if (GetWindowThreadProcessId(found, nullptr) == thread)
        return found;
  }
  return nullptr;
}
