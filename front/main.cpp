#include "front/command_state.h"
#include "front/console.h"
#include "mixer/zo_com.h"
#include "mixer/zo_mxr_ca.h"

int wmain(int argc, wchar_t** argv) {
  zolib::zo_com_init com;
  if (!com.ok())
    return 1;
  use_binary_stdout();
  uint32_t result;
  {
    command_state state;
    state.code_page = standard_output_code_page();
    zolib::mxr::create_mixer(state.mixer);
    result = run_arguments(state, GetModuleHandleW(nullptr), argc, argv);
  }
  return static_cast<int>(result);
}
