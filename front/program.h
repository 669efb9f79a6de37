#pragma once

// The program's run once COM has started or failed to: 1 when it failed, before anything is
// printed; else the result of the arguments (run_arguments) over the machine's mixer, with
// standard output in binary mode and texts in its code page.
int run_program(bool com_started, int argc, const wchar_t* const* argv);
