// A program for the lab's sessions to name when quarn is tried by hand (scripts/run.sh
// --sessions, copied as player.exe and the like): it writes its process id, then idles until its
// standard input ends, which happens when the script that started it ends, however it ends.
#include <windows.h>

#include <cstdio>

int wmain() {
  std::printf("%lu\n", GetCurrentProcessId());
  std::fflush(stdout);
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[64];
  DWORD n = 0;
  while (ReadFile(input, buffer, sizeof buffer, &n, nullptr) && n > 0) {
  }
  return 0;
}
