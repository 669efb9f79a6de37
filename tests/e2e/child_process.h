#pragma once

#include <windows.h>

#include <string>
#include <vector>

// What a finished child left: every byte of its standard output and its full exit code.
struct child_result {
  bool started = false;
  bool timed_out = false;
  DWORD start_error = 0; // GetLastError() when CreateProcessW failed
  std::string output;
  std::string errors; // standard error, kept only by run_child_into
  DWORD exit_code = 0;
  // The child had ended, and its output pipe still had a writer after pipe_end_bound_ms: another
  // process holds the child's end. What came until then is kept.
  bool pipe_held = false;
};

// How long the output of a child that has ended may take to reach its end.
constexpr DWORD pipe_end_bound_ms = 10000;

// Runs the exact command line as run_child runs a program (as run_child_into when output is
// given), the program found from the line as cmd and shortcuts have it found.
child_result run_child_line(const std::wstring& line, HANDLE output = nullptr,
                            DWORD timeout_ms = 30000);

// Runs a shell's exact command line (cmd /c FILE.bat) as run_child_line does, but in a hidden
// console of its own, as a cmd window runs: what the shell starts shares its handles.
child_result run_shell_line(const std::wstring& line, HANDLE output = nullptr,
                            DWORD timeout_ms = 30000);

// Runs program with arguments (quoted by build_command_line) as a detached child: no console,
// standard input from NUL, standard output into a pipe read to its end, standard error shared
// with this process. A child still running after timeout_ms is terminated.
child_result run_child(const std::wstring& program, const std::vector<std::wstring>& arguments,
                       DWORD timeout_ms = 30000);

// Runs program as run_child does, with environment (NAME=VALUE texts, each ended by a NUL, and
// one more NUL after the last) in place of this process's: children started from several
// threads at once each get their own.
child_result run_child_with(const std::wstring& environment, const std::wstring& program,
                            const std::vector<std::wstring>& arguments, DWORD timeout_ms = 30000);

// Runs program as run_child does, but with output (a handle open for writing) as its standard
// output, which is not read here, and its standard error read to its end into errors.
child_result run_child_into(HANDLE output, const std::wstring& program,
                            const std::vector<std::wstring>& arguments, DWORD timeout_ms = 30000);

// Runs program as run_child_into does, with environment as for run_child_with.
child_result run_child_into_with(const std::wstring& environment, HANDLE output,
                                 const std::wstring& program,
                                 const std::vector<std::wstring>& arguments,
                                 DWORD timeout_ms = 30000);

// The exit code of program started with no standard handle at all, as a launcher may start it;
// ~0u when it does not start or end within 30 seconds.
DWORD exit_code_without_handles(const std::wstring& program,
                                const std::vector<std::wstring>& arguments);
// Runs program as run_child_into does, with input (a handle open for reading) as its standard
// input.
child_result run_child_from(HANDLE input, HANDLE output, const std::wstring& program,
                            const std::vector<std::wstring>& arguments, DWORD timeout_ms = 30000);

// The Windows path of quarn.exe that run_e2e.sh puts in QUARN_EXE; empty when it is not set.
std::wstring quarn_exe();
