#pragma once

#include "front/command_state.h"
#include "front/watch/watch_writer.h"

// -w: watches the state's device when an earlier argument chose one, else every active device,
// with all their controls. Prints the status line of every control, then one for each change as
// it comes, each preceded by the device line when the device differs from the last one printed.
// A device whose endpoint goes is no longer read; when it is back, its controls are taken anew
// and printed in full, and so is a device that comes later while every device is watched. No
// line comes from a failed read. Ends with 0 when the console or the session ends (ending.h);
// 40006 when there is nothing to watch, or after the starting lines when no control could
// register a change callback; 40008 when standard output fails.
uint32_t run_watch(command_state& state);

// The same loop over the notifications, telling what it sees to writer: the watch's status lines
// or the events' JSON lines (events.h).
uint32_t run_watch_with(command_state& state, watch_writer& writer);
