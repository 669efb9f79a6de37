#pragma once

#include "front/command_state.h"

// -w: watches the state's device when an earlier argument chose one, else every active device,
// with all their controls. Prints the status line of every control, then one for each change as
// it comes, each preceded by the device line when the device differs from the last one printed.
// Ends when the console asks (result 0); 40006 when there is nothing to watch, 40008 when
// standard output fails.
uint32_t run_watch(command_state& state);

// The console control handler of a running watch: Ctrl+C, Ctrl+Break and the console closing
// post the quit to the watching thread. FALSE, so that the next handler acts, for any other
// event and while no watch runs. On a close it returns only when the process has ended, since
// the system ends it as soon as the handler returns.
BOOL WINAPI watch_console_control(DWORD event);
