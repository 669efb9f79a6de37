#pragma once

#include <windows.h>

#include <cstdint>

// How a program that waits in a message loop (the watch, the keeper) is ended from outside, with
// everything released:
// - Ctrl+C and Ctrl+Break: the console handler posts WM_CLOSE to the window, which quits the
//   loop, as does a WM_CLOSE from elsewhere (taskkill without /f);
// - the console closing: the handler posts the close, waits (within the system's limit of
//   5 seconds) until the loop's thread has released everything, and leaves the process with
//   the run's exit code (set_exit_code);
// - logoff and shutdown: a process that uses user32 gets no console event for them, so a hidden
//   top-level window hears WM_QUERYENDSESSION (agrees) and WM_ENDSESSION, where the loop's
//   owner releases everything and the process is left with the run's exit code as far as it is
//   known before the answer: the session may end as soon as it is given.
// One at a time per process, on the thread that runs the loop.
class loop_ending {
public:
  // release: lets go of every platform object of the loop's owner and flushes its output; it
  // may run inside a message dispatched by the loop, and later steps of the owner find nothing
  // left to release.
  using release_step = void (*)(void* owner);

  loop_ending(release_step release, void* owner);
  loop_ending(const loop_ending&) = delete;
  loop_ending& operator=(const loop_ending&) = delete;
  // The loop has ended. When a console close ended it, releases everything first; then a close
  // under way may leave the process.
  ~loop_ending();

  // The code the process is left with when a console close or the session's end ends the loop:
  // the owner sets its result as it becomes known, and before the loop's end returns it, so
  // that a close and the run's own end agree. 0 until set.
  void set_exit_code(uint32_t code) const;

  // The hidden window, which the loop's callbacks may post to; message-only where no top-level
  // window can be made (then the session's end goes unheard); null when none can be made.
  HWND window() const { return handle; }

private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  release_step release;
  void* owner;
  HWND handle = nullptr;
};

// The console handler of a running loop: Ctrl+C, Ctrl+Break and the console closing end it, as
// above. FALSE, so that the next handler acts, for any other event and while no loop runs.
BOOL WINAPI loop_console_control(DWORD event);

// How the process is left on a close or at the end of the session: ExitProcess unless a test
// has put its own step in place; returns the one it replaces (null: the platform's again).
using leave_step = void (*)(UINT exit_code);
leave_step use_leave_step(leave_step step);

// How long a console close waits for the loop's thread before it leaves all the same: below
// the system's 5 seconds.
constexpr DWORD close_wait_ms = 4000;
