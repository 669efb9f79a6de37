#include "front/program.h"

#include "front/command_state.h"
#include "front/console.h"

int run_program(bool com_started, int argc, const wchar_t* const* argv) {
  if (!com_started)
    return 1;
  use_binary_stdout();
  command_state state;
  state.code_page = standard_output_code_page();
  state.make_mixer(state.mixer);
  return static_cast<int>(run_arguments(state, GetModuleHandleW(nullptr), argc, argv));
}
