#pragma once

#include "front/command_state.h"

// -k SOURCE: reads the profile and restores it as -r does, with the same lines and, for a
// source that is no report, the same errors; then keeps it until the console or the session
// ends (ending.h). When a program of the profile opens a session on a device of the profile,
// the session gets the profile's level and mute for that program (by position among the
// program's saved sessions, the first saved one for those beyond); a session that closed and
// opened again is a new one. When a device of the profile becomes active (added, plugged in,
// enabled, or gone and back before it was looked at), its master and numbered controls get the
// profile's values, and the sessions on it count as opened anew; when a device of the profile
// comes or goes, the default roles go again to the first device claiming each that is there.
// Each change prints its status line after the device line, as the command would, and a
// refused change or a failed read is named on standard error when it happens. What changes
// afterwards is left alone: only an appearance is acted on. 40006 when the first restore reaches no
// audio service, or when neither the devices nor the sessions can tell of changes; otherwise, at
// its end, 40006 when a change was refused or a read failed since it began (what is merely not
// there is no failure), else 0; 40008 when standard output fails.
// hold (-l SOURCE): as -k, and what changes afterwards is put back too (profile_holder).
uint32_t run_keep(command_state& state, HINSTANCE module, const wchar_t* source, bool hold);
