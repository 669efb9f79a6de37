#pragma once

#include "front/command_state.h"
#include "mixer/report_snapshot.h"

// -r SOURCE: reads a report (-j) from the file SOURCE, or from standard input for "-", checks
// it whole, then restores it (restore_profile). An unreadable source gives
// result_control_failed, a document that is no report result_param_error, each with a line on
// standard error that names the file or the line and column; nothing is changed then.
uint32_t run_restore(command_state& state, HINSTANCE module, const wchar_t* source);

// Puts the machine back as the profile tells, as commands would, printing their status lines.
// Each device goes by its id, else by the active device of the same flow and exact name; each
// numbered control by its number where the name there is the same, else by its exact name;
// each session by its program's exact name, in order; the default roles come last. What is not
// there is named on standard error and the rest still restored: then, or when the platform
// refused a change, result_control_failed.
uint32_t restore_profile(command_state& state, HINSTANCE module, const report_snapshot& profile);
