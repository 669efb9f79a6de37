#pragma once

// quarn.exe run as a child against the audio lab, by the runner run_lab_e2e.sh: it prepares the
// Wine prefix and sets QUARN_EXE, QUARN_LAB_SETUPS (the folder of the setups) and
// QUARN_LAB_WORK (a folder for state files and ledgers), as Windows paths.

#include "tests/e2e/child_process.h"
#include "tests/support/file_bytes.h"

#include <string>
#include <vector>

// One lab whose state lives in a file of its own under QUARN_LAB_WORK: runs of one lab share
// levels and mutes, different labs do not.
class lab_session {
public:
  // setup: a file name in QUARN_LAB_SETUPS ("desktop.json") or a full Windows path; name: the
  // stem of the state and ledger files. Starts from the setup's own state.
  lab_session(std::wstring setup, std::wstring name);

  // Runs quarn.exe with the arguments (and, when set, the faults file) against this lab.
  child_result run(const std::vector<std::wstring>& arguments) const;
  // The same with standard input from the file at input (NUL when empty), standard output and
  // standard error both kept.
  child_result run_with_input(const std::vector<std::wstring>& arguments,
                              const std::wstring& input = std::wstring()) const;
  // The same with standard input from a pipe through which a thread of this process writes
  // the bytes of the file at input in pieces, then closes its end, as `type FILE | quarn`
  // does.
  child_result run_with_piped_input(const std::vector<std::wstring>& arguments,
                                    const std::wstring& input) const;
  // The same for another program of the tests.
  child_result run_program(const std::wstring& program,
                           const std::vector<std::wstring>& arguments) const;
  // Runs the exact command line against this lab, its program found as a shell finds it, with
  // standard output into output when given (as run_child_line).
  child_result run_line(const std::wstring& line, HANDLE output = nullptr) const;
  // The same for a shell's line, in a console of its own (run_shell_line).
  child_result run_shell_line(const std::wstring& line, HANDLE output = nullptr) const;
  // Runs quarn.exe as run does, with an environment of its own that names this lab, leaving
  // this process's alone: runs against several labs may go side by side from several threads.
  child_result run_apart(const std::vector<std::wstring>& arguments) const;
  // run_apart with standard output in a file of its own and standard error, both kept.
  child_result run_apart_kept(const std::vector<std::wstring>& arguments) const;
  // Runs several copies at once; each result in the order of the argument lists.
  std::vector<child_result> run_parallel(const std::vector<std::vector<std::wstring>>& runs) const;

  // The faults of later runs, as the "faults" list of a faults file; empty: none.
  void set_faults(const std::string& faults_json);

  // The ledger of every run since the last clear_ledger(), and its reading.
  std::string ledger() const;
  void clear_ledger() const;
  // An empty text when the ledger holds exactly `processes` blocks that each hold nothing;
  // otherwise what is wrong, with the ledger.
  std::string ledger_problems(std::size_t processes = 1) const;
  // The calls of the last block of the ledger; 0 when there is none.
  std::size_t ledger_calls() const;

  // The state file's text ("" before the first change).
  std::string state() const;
  // The levels in dB per channel that the state holds for a part ("TOPOLOGY/LOCAL ID"): what a
  // balance did to each channel; empty when it holds none.
  std::vector<double> part_levels(const char* key) const;
  // The level (0 to 1) that the state holds for a device; -1 when it holds none.
  double device_level(const char* device_id) const;
  void reset_state() const;
  // Puts a device in a state ("unplugged", "active", ...) for the runs that follow, as a jack
  // pulled out or plugged in between two runs does to the endpoint behind it.
  void set_device_state(const std::string& device_id, const char* device_state) const;

  // Puts a session of the setup in a state ("absent", "active", ...), as its program opening or
  // closing it does, with the level when one is given (0 to 1), under the lab's state lock;
  // false, with nothing written, when the lock was not free within bound_ms: a process that
  // keeps the lock fails the test instead of hanging it. A state other than "absent" over an
  // absent session counts an opening ("openings").
  bool set_session_state(const std::string& session, const char* session_state,
                         DWORD bound_ms = 30000, double level = -1) const;

  const std::wstring& state_path() const { return state_; }

  // Points this process's environment at this lab, and so every program it starts after.
  void set_environment() const;

private:
  // This process's environment without the lab's variables, then this lab's.
  std::wstring apart_environment() const;

  std::wstring setup_;
  std::wstring state_;
  std::wstring ledger_;
  std::wstring faults_;
};

// lab_program.exe (QUARN_LAB_PROGRAM_EXE) following a program of the lab's setup (its
// "programs" section) in the background, as another program of the machine changes a level on
// its own: started against the lab with standard input from a pipe whose writing end this object
// holds, so that a run without a count goes on until end() (or until this process ends, however
// it ends), and standard output into a pipe, where it prints its event context first. Ended and
// waited for when the object goes; every wait has a bound.
class lab_program_run {
public:
  // count: how many times it sets the level, every_ms apart; 0: until end().
  lab_program_run(const lab_session& lab, const std::wstring& name, unsigned count = 0);
  lab_program_run(const lab_program_run&) = delete;
  lab_program_run& operator=(const lab_program_run&) = delete;
  ~lab_program_run();

  bool started() const { return process_ != nullptr; }
  DWORD start_error() const { return start_error_; }
  DWORD process_id() const { return process_id_; }
  // The event context that it passes on every set, braced ("{...}"), as it printed it; empty
  // when no line came within the bound.
  std::string context(DWORD bound_ms = 30000);
  // Closes its standard input, which ends a run without a count at its next pause, and waits
  // for its end: its exit code, or ~0u when it did not end within the bound (it is then
  // terminated). A run with a count goes on to its last set.
  DWORD end(DWORD bound_ms = 30000);

private:
  HANDLE process_ = nullptr;
  HANDLE input_ = nullptr;
  HANDLE output_ = nullptr;
  DWORD process_id_ = 0;
  DWORD start_error_ = 0;
  DWORD exit_code_ = ~0u;
  std::string printed_;
};

std::wstring environment_path(const wchar_t* name);
// quarnw.exe, built beside quarn.exe.
std::wstring quarnw_exe();
// The setup files of the lab (QUARN_LAB_SETUPS), by name, so that a new one is checked as soon
// as it is there.
std::vector<std::wstring> setup_files();
// Lines of text, each followed by CR LF.
std::string crlf_lines(std::initializer_list<const char*> lines);
