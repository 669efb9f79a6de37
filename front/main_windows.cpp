#include "front/program.h"
#include "mixer/zo_com.h"

#include <cstdlib>

// quarnw.exe: the same program linked for the Windows subsystem, so that a hotkey, a shortcut
// or a scheduled task starts it without a console window.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const zolib::zo_com_init com;
  return run_program(com.ok(), __argc, __wargv);
}
