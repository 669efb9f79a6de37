// exact_line.exe [--shortcut] FILE: starts the command line that FILE holds (UTF-8, one line)
// through CreateProcessW without an application name, so that the program gets that very line,
// as a shell builds it or a shortcut hands it over; the launcher's own command line, which the
// caller's quoting shapes, plays no part. It waits for the program and ends with its exit code,
// or with 1 and a message when FILE cannot be read or the line cannot start.
//
// Without --shortcut the program gets this process's standard handles, as from a console.
// --shortcut starts it as a shortcut does: the environment variables of the line (%NAME%)
// expanded, and no standard handles at all.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

int refuse(const char* what) {
  std::fprintf(stderr, "exact_line: %s (error %lu)\n", what, GetLastError());
  return 1;
}

// The bytes of path, or false when it cannot be read.
bool read_file(const wchar_t* path, std::string& bytes) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  char buffer[4096];
  DWORD got = 0;
  bool ok = true;
  while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != 0) && got > 0)
    bytes.append(buffer, got);
  CloseHandle(file);
  return ok;
}

// Each standard handle, made inheritable so that the child can take it.
void inheritable_standard_handles(STARTUPINFOW& startup) {
  const DWORD ids[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE* slots[] = {&startup.hStdInput, &startup.hStdOutput, &startup.hStdError};
  for (int i = 0; i < 3; ++i) {
    HANDLE handle = GetStdHandle(ids[i]);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
      SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    *slots[i] = handle;
  }
}

} // namespace

int wmain(int argc, wchar_t** argv) {
  const bool shortcut = argc == 3 && std::wcscmp(argv[1], L"--shortcut") == 0;
  if (argc != 2 && !shortcut) {
    std::fprintf(stderr, "usage: exact_line [--shortcut] FILE\n");
    return 1;
  }
  std::string bytes;
  if (!read_file(argv[argc - 1], bytes))
    return refuse("cannot read the file");
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r'))
    bytes.pop_back();

  std::vector<wchar_t> line(bytes.size() + 1, L'\0');
  if (!bytes.empty() && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                            int(bytes.size()), line.data(), int(line.size())) == 0)
    return refuse("the file is not UTF-8");
  if (shortcut) {
    const DWORD size = ExpandEnvironmentStringsW(line.data(), nullptr, 0);
    std::vector<wchar_t> expanded(size + 1, L'\0');
    if (size == 0 || ExpandEnvironmentStringsW(line.data(), expanded.data(), size) == 0)
      return refuse("cannot expand the line");
    line.swap(expanded);
  }

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES; // with null handles for a shortcut
  if (!shortcut)
    inheritable_standard_handles(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, shortcut ? FALSE : TRUE, 0, nullptr,
                      nullptr, &startup, &process))
    return refuse("cannot start the line");
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return int(code);
}
