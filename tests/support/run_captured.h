#pragma once

#include "front/command_state.h"
#include "front/options.h"
#include "support/stdout_capture.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Runs the arguments as the program's entry does: run_arguments with this program's string
// table, up to the first failure or option, then the failure's message; none at all act as
// "-h".
inline uint32_t run_as_entry(command_state& state, std::vector<const wchar_t*> arguments) {
  arguments.insert(arguments.begin(), L"quarn.exe");
  return run_arguments(state, GetModuleHandleW(nullptr), static_cast<int>(arguments.size()),
                       arguments.data());
}

// Ends a run as the entry does: the control, then the device, then the mixer go.
inline void end_run(command_state& state) {
  state.control.reset();
  state.device.reset();
  state.mixer.reset();
}

// Runs the arguments as the entry does with one standard stream captured, standard output
// unless told: the stream's bytes, and the result in *result when asked for.
inline std::string run_captured(command_state& state, std::vector<const wchar_t*> arguments,
                                uint32_t* result = nullptr, std::FILE* stream = stdout) {
  stdout_capture capture(stream);
  const uint32_t last = run_as_entry(state, std::move(arguments));
  if (result)
    *result = last;
  return capture.text();
}

// Commands run through the entry over a machine of the test's own, with UTF-8 output: Machine
// makes the mixer (mixer()) and reads its ledger (expect_all_released()).
template <class Machine> struct machine_session {
  Machine m;
  command_state state;

  machine_session() {
    state.code_page = CP_UTF8;
    state.mixer = m.mixer();
  }

  std::string run(std::vector<const wchar_t*> arguments, uint32_t* result = nullptr) {
    return run_captured(state, std::move(arguments), result);
  }

  // Ends the run as the entry does; every interface the machine gave out is back.
  void end() {
    end_run(state);
    m.expect_all_released();
  }
};
