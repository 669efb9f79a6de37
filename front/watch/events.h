#pragma once

#include "front/command_state.h"

// -e: the watch's loop (watch.h) told as JSON lines (event_lines.h), each flushed at once: the
// whole report first, then one line for each change of a master or numbered control (as the
// watch prints them), of a session's level, mute, state or own devices, a session that opens or
// closes, a device's default roles, a device that becomes active or leaves. It watches what the
// watch would, ends as the watch ends, with 40008 when standard output fails and 40006 when
// there is nothing to watch or, after the report line, nothing registered to tell of changes.
uint32_t run_events(command_state& state);
