#include "front/program.h"
#include "mixer/zo_com.h"

int wmain(int argc, wchar_t** argv) {
  const zolib::zo_com_init com;
  return run_program(com.ok(), argc, argv);
}
