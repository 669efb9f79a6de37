#include "front/command_state.h"

#include "front/console.h"

uint32_t run_arguments(command_state& state, HINSTANCE module, int argc,
                       const wchar_t* const* argv) {
  static const wchar_t* const help_arguments[] = {L"", L"-h"};
  if (argc == 1) {
    argc = 2;
    argv = help_arguments;
  }
  uint32_t result = result_ok;
  for (int i = 1; i < argc; ++i) {
    result = process_argument(state, module, argv[i]);
    if (result != result_ok || state.done)
      break;
  }
  if (result != result_ok) {
    wide_text message;
    message.load_string(module, result);
    write_page(to_console_text(state, message.text()));
  }
  return result;
}
