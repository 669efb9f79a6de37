#include "front/options.h"

#include "dialog/quarn_dlg.h"
#include "front/console.h"
#include "front/grammar.h"
#include "front/keep.h"
#include "front/page_builder.h"
#include "front/restore.h"
#include "front/watch.h"

namespace {

bool print_page(command_state& state, const wchar_t* page) {
  return write_page(to_console_text(state, page));
}

uint32_t process_option(command_state& state, HINSTANCE module, wchar_t option) {
  page_builder builder(state.make_mixer);
  bool printed = true;
  // Option letters count in either case.
  switch (ascii_lower(option)) {
  case L'd':
    printed = print_page(state, builder.build_device_list(false));
    break;
  case L'm':
    printed = print_page(state, builder.build_device_list(true));
    break;
  case L'h':
    printed = print_page(state, builder.build_help_page(module));
    break;
  case L'v':
    printed = print_page(state, builder.build_version_page());
    break;
  case L'a': {
    const wchar_t* page = builder.build_session_list();
    if (!page)
      return result_control_failed;
    printed = print_page(state, page);
    break;
  }
  case L'i':
    show_info_dialog(state, module);
    break;
  case L'j': {
    // UTF-8 whatever the console's code page, so that every name arrives whole.
    narrow_text json;
    builder.build_report(json);
    // No audio service is no empty machine; and a document with a message after it would be
    // none a parser takes.
    if (!builder.devices_listed())
      return result_control_failed;
    printed = write_raw(json.text(), json.length());
    break;
  }
  case L'w':
    state.done = true;
    return run_watch(state);
  case L'r':
    // The value is the next argument, and the run ends with the restore.
    state.done = true;
    if (!state.next_argument)
      return result_param_error;
    return run_restore(state, module, state.next_argument);
  case L'k':
    state.done = true;
    if (!state.next_argument)
      return result_param_error;
    return run_keep(state, module, state.next_argument);
  default:
    return result_param_error;
  }
  if (!printed)
    return result_output_failed;
  // A device list that found the audio services out of reach is no empty machine.
  if (!builder.devices_listed())
    return result_control_failed;
  state.done = true;
  return result_ok;
}

} // namespace

uint32_t process_argument(command_state& state, HINSTANCE module, const wchar_t* argument) {
  if (argument[0] == L'-')
    return process_option(state, module, argument[1]);
  return process_command(state, module, argument);
}
