#include "front/options.h"

#include "front/console.h"
#include "front/commands/grammar.h"
#include "front/pages/info_dialog.h"
#include "front/option_table.h"
#include "front/profile/keep.h"
#include "front/pages/page_builder.h"
#include "front/profile/restore.h"
#include "front/watch/events.h"
#include "front/watch/watch.h"

namespace {

bool print_page(command_state& state, const wchar_t* page) {
  return write_page(to_console_text(state, page));
}

// The end of an option that printed its output.
uint32_t printed_result(command_state& state, const page_builder& builder, bool printed) {
  if (!printed)
    return result_output_failed;
  // A device list that found the audio services out of reach is no empty machine.
  if (!builder.devices_listed())
    return result_control_failed;
  state.done = true;
  return result_ok;
}

} // namespace

uint32_t option_help(command_state& state, HINSTANCE module, page_builder& builder) {
  return printed_result(state, builder, print_page(state, builder.build_help_page(module)));
}

uint32_t option_device_info(command_state& state, HINSTANCE, page_builder& builder) {
  return printed_result(state, builder, print_page(state, builder.build_device_info_page()));
}

uint32_t option_device_map(command_state& state, HINSTANCE, page_builder& builder) {
  return printed_result(state, builder, print_page(state, builder.build_device_map_page()));
}

uint32_t option_version(command_state& state, HINSTANCE, page_builder& builder) {
  return printed_result(state, builder, print_page(state, builder.build_version_page()));
}

uint32_t option_dialog(command_state& state, HINSTANCE module, page_builder&) {
  show_info_dialog(state, module);
  state.done = true;
  return result_ok;
}

uint32_t option_report(command_state& state, HINSTANCE, page_builder& builder) {
  // UTF-8 whatever the console's code page, so that every name arrives whole.
  narrow_text json;
  builder.build_report(json);
  // No audio service is no empty machine; and a document with a message after it would be
  // none a parser takes.
  if (!builder.devices_listed())
    return result_control_failed;
  return printed_result(state, builder, write_raw(json.text(), json.length()));
}

uint32_t option_sessions(command_state& state, HINSTANCE, page_builder& builder) {
  const wchar_t* page = builder.build_session_list();
  if (!page)
    return result_control_failed;
  return printed_result(state, builder, print_page(state, page));
}

uint32_t option_watch(command_state& state, HINSTANCE, page_builder&) {
  state.done = true;
  return run_watch(state);
}

uint32_t option_events(command_state& state, HINSTANCE, page_builder&) {
  state.done = true;
  return run_events(state);
}

uint32_t option_restore(command_state& state, HINSTANCE module, page_builder&) {
  // The value is the next argument, and the run ends with the restore.
  state.done = true;
  if (!state.next_argument)
    return result_param_error;
  return run_restore(state, module, state.next_argument);
}

namespace {

// -k and -l: as -r, then the run goes on until the loop ends.
uint32_t keep_profile(command_state& state, HINSTANCE module, bool hold) {
  state.done = true;
  if (!state.next_argument)
    return result_param_error;
  return run_keep(state, module, state.next_argument, hold);
}

} // namespace

uint32_t option_keep(command_state& state, HINSTANCE module, page_builder&) {
  return keep_profile(state, module, false);
}

uint32_t option_hold(command_state& state, HINSTANCE module, page_builder&) {
  return keep_profile(state, module, true);
}

uint32_t process_argument(command_state& state, HINSTANCE module, const wchar_t* argument) {
  if (argument[0] != L'-')
    return process_command(state, module, argument);
  page_builder builder(state.make_mixer);
  const option_row* option = find_option(argument[1]);
  if (!option)
    return result_param_error;
  return option->run(state, module, builder);
}
