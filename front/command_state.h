#pragma once

#include "base/texts.h"
#include "mixer/zo_mxr.h"
#include "resources/resource_ids.h"

#include <memory>

// Puts a new mixer in the slot: the machine's (zolib::mxr::create_mixer) in the program, a
// model's in tests.
using mixer_factory = void (*)(std::unique_ptr<zolib::mxr::zo_mxr>& slot);

// What one argument leaves for the next. Fields are destroyed in reverse order, which tears
// down the control, the device and the mixer before the console text.
struct command_state {
  uint32_t code_page = 0;
  narrow_text console_text;
  std::unique_ptr<zolib::mxr::zo_mxr> mixer;
  // Where the mixer and each page's own mixer come from.
  mixer_factory make_mixer = zolib::mxr::create_mixer;
  uint32_t select_kind = zolib::mxr::select_number;
  uint32_t device_id = 0;
  // The control under select_kind, as get_control takes it: 0 for the master ("m"), the control
  // number for "#NN=" and for the number a "#"NAME"=" found, the component type code of a type
  // letter. A session selector leaves it as it was and goes by control_name.
  uint32_t control_code = 0;
  // The program name of a session selector.
  wide_text control_name;
  int32_t volume = 0;
  int32_t balance = 0;
  std::unique_ptr<zolib::mxr::zo_mxr::zo_dev> device;
  // The name the device was looked up by; empty for the default device.
  wide_text device_query;
  std::unique_ptr<zolib::mxr::zo_mxr::zo_ctl> control;
  // The argument after the one being run, or null at the end: what an option that takes a
  // value (-r FILE) reads.
  const wchar_t* next_argument = nullptr;
  bool done = false;
};

// Argument results; each is also the id of its message and the exit code.
constexpr uint32_t result_ok = 0;
constexpr uint32_t result_param_error = IDS_PARAM_ERROR;
constexpr uint32_t result_control_failed = IDS_CONTROL_FAILED;
// Standard output failed; the run stops at once and says so on standard error.
constexpr uint32_t result_output_failed = IDS_OUTPUT_FAILED;

// Runs the arguments from index 1 on, stopping at the first failure or after an option, and
// prints the failure's message: on standard output, or on standard error once standard output
// has failed. No arguments at all act as "-h".
uint32_t run_arguments(command_state& state, HINSTANCE module, int argc,
                       const wchar_t* const* argv);
