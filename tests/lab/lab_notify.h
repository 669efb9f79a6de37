#pragma once

// Change notifications across processes, as the audio service gives them. Every change of
// lasting state signals the lab's named event (one per state file). In a process that registers
// a change callback, a thread of the lab waits for that event (and looks at the state file's
// change counter now and then, since another waiting process may have taken the signal), reads
// the state file once the changing process has written it, and calls the callbacks registered
// on every endpoint volume and part whose state differs from what it saw last, with the new
// values. The process's own doubles take the new state at their next call, before it acts.
// The thread runs until the process ends, with the lab it serves: the process's lab lives as
// long, but a lab made and destroyed by a test must not see a registration.

#include "lab.h"

namespace lab {

// Called once by the lab, when it is made.
void start_change_notifications(lab& lab, const lab_paths& paths);

} // namespace lab
