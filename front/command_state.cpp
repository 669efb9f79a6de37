#include "front/command_state.h"

#include "front/console.h"
#include "front/options.h"

namespace {

// The message of a result in the state's console text.
const char* message_for(command_state& state, HINSTANCE module, uint32_t result) {
  wide_text message;
  message.load_string(module, result);
  return to_console_text(state, message.text());
}

} // namespace

uint32_t run_arguments(command_state& state, HINSTANCE module, int argc,
                       const wchar_t* const* argv) {
  static const wchar_t* const help_arguments[] = {L"", L"-h"};
  if (argc == 1) {
    argc = 2;
    argv = help_arguments;
  }
  uint32_t result = result_ok;
  for (int i = 1; i < argc; ++i) {
    state.next_argument = i + 1 < argc ? argv[i + 1] : nullptr;
    result = process_argument(state, module, argv[i]);
    if (result != result_ok || state.done)
      break;
  }
  if (result != result_ok && result != result_output_failed &&
      !write_page(message_for(state, module, result)))
    result = result_output_failed;
  if (result == result_output_failed)
    write_error(message_for(state, module, result));
  return result;
}
