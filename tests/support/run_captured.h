#pragma once

#include "front/command_state.h"
#include "front/options.h"
#include "support/stdout_capture.h"

#include <cstdint>
#include <initializer_list>
#include <string>

// Runs the arguments in turn, up to the first failure, with standard output captured: the
// output, and the last result in *result when asked for.
inline std::string run_captured(command_state& state,
                                std::initializer_list<const wchar_t*> arguments,
                                uint32_t* result = nullptr) {
  stdout_capture capture;
  uint32_t last = 0;
  for (const wchar_t* argument : arguments) {
    last = process_argument(state, nullptr, argument);
    if (last != 0)
      break;
  }
  if (result)
    *result = last;
  return capture.text();
}
