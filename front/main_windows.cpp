#include "front/command_line.h"
#include "front/program.h"
#include "mixer/zo_com.h"

// quarnw.exe: the same program linked for the Windows subsystem, so that a hotkey, a shortcut
// or a scheduled task starts it without a console window. Its output goes to the standard
// handles it was given, and nowhere when it has none.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const command_line_arguments arguments(GetCommandLineW());
  const zolib::zo_com_init com;
  return run_program(com.ok(), arguments.count(), arguments.values());
}
