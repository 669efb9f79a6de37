// footprint.exe PROGRAM [ARGS...]: runs the program with its output discarded and prints its
// peak working set in bytes and its exit code. The counters are read while the program runs,
// since Wine has none left for a process that has ended.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fputs("usage: footprint PROGRAM [ARGS...]\n", stderr);
    return 2;
  }
  std::wstring command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1)
      command_line += L' ';
    command_line += L'"';
    command_line += argv[i];
    command_line += L'"';
  }
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE null_out =
      CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = null_out;
  startup.hStdError = null_out;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &command_line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "footprint: cannot start the program (error %lu)\n", GetLastError());
    return 1;
  }
  SIZE_T peak = 0;
  for (bool running = true; running;) {
    running = WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT;
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(process.hProcess, &counters, sizeof counters) &&
        counters.PeakWorkingSetSize > peak)
      peak = counters.PeakWorkingSetSize;
  }
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(null_out);
  if (peak == 0) {
    std::fputs("footprint: cannot read the memory counters\n", stderr);
    return 1;
  }
  std::printf("%llu %lu\n", static_cast<unsigned long long>(peak), exit_code);
  return 0;
}
