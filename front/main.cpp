#include "front/command_line.h"
#include "front/program.h"
#include "mixer/zo_com.h"

// The arguments come from the line as it was typed: the C runtime's own split behind wmain
// drops the quotes of $"NAME" (front/command_line.h).
int wmain(int, wchar_t**) {
  const command_line_arguments arguments(GetCommandLineW());
  const zolib::zo_com_init com;
  return run_program(com.ok(), arguments.count(), arguments.values());
}
