#include "tests/e2e/console_child.h"

#include "tests/e2e/command_line.h"

#include <chrono>

console_child::console_child(const std::wstring& program,
                             const std::vector<std::wstring>& arguments, bool errors_too) {
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) {
    error = GetLastError();
    read_end = nullptr;
    return;
  }
  // Only the child's end may be inherited, or the pipe never reports its end.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE null_device =
      CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inheritable, OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  startup.hStdInput = null_device;
  startup.hStdOutput = write_end;
  startup.hStdError = errors_too ? write_end : null_device;
  std::wstring line = build_command_line(program, arguments);
  PROCESS_INFORMATION info = {};
  if (CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE,
                     CREATE_NEW_CONSOLE | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup,
                     &info)) {
    process = info.hProcess;
    process_id = info.dwProcessId;
    CloseHandle(info.hThread);
  } else {
    error = GetLastError();
  }
  CloseHandle(write_end);
  if (null_device != INVALID_HANDLE_VALUE)
    CloseHandle(null_device);
  reader = std::thread(&console_child::read_all, this);
}

console_child::~console_child() {
  if (process && runs_after(0)) {
    TerminateProcess(process, 1);
    WaitForSingleObject(process, INFINITE);
  }
  close_output();
  if (process)
    CloseHandle(process);
}

void console_child::read_all() {
  // Polls rather than blocks, so that close_output can stop it and take the handle away at once:
  // a read still waiting would keep the pipe open for one more write.
  char buffer[512];
  while (!stopping) {
    DWORD available = 0;
    if (!PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr))
      break; // ERROR_BROKEN_PIPE: the child has gone
    if (available == 0) {
      Sleep(2);
      continue;
    }
    DWORD n = 0;
    if (!ReadFile(read_end, buffer, available < sizeof buffer ? available : sizeof buffer, &n,
                  nullptr) ||
        n == 0)
      break;
    const std::lock_guard<std::mutex> hold(lock);
    output.append(buffer, n);
    arrived.notify_all();
  }
  const std::lock_guard<std::mutex> hold(lock);
  ended = true;
  arrived.notify_all();
}

std::string console_child::read_lines(int n, DWORD bound_ms) {
  std::unique_lock<std::mutex> hold(lock);
  size_t end = 0;
  const auto has_lines = [&] {
    end = 0;
    for (int found = 0; found < n; ++found) {
      const size_t at = output.find('\n', end);
      if (at == std::string::npos)
        return false;
      end = at + 1;
    }
    return true;
  };
  if (!arrived.wait_for(hold, std::chrono::milliseconds(bound_ms),
                        [&] { return has_lines() || ended; }))
    end = output.size();
  else if (!has_lines())
    end = output.size();
  std::string lines = output.substr(0, end);
  output.erase(0, end);
  return lines;
}

std::string console_child::read_rest(DWORD bound_ms) {
  std::unique_lock<std::mutex> hold(lock);
  arrived.wait_for(hold, std::chrono::milliseconds(bound_ms), [&] { return ended; });
  std::string rest;
  rest.swap(output);
  return rest;
}

bool console_child::runs_after(DWORD ms) const {
  return process && WaitForSingleObject(process, ms) == WAIT_TIMEOUT;
}

namespace {

BOOL WINAPI ignore_event(DWORD) {
  return TRUE;
}

} // namespace

bool console_child::send_ctrl_c() const {
  if (!process)
    return false;
  // Attaching gives this process the child console's standard handles, and freeing it closes
  // them: the values would stay as this process's standard handles and, once reused by a later
  // handle (a pipe's end), be handed on as if they were standard error.
  const DWORD kinds[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE saved[3];
  for (int i = 0; i < 3; ++i)
    saved[i] = GetStdHandle(kinds[i]);
  FreeConsole();
  BOOL sent = FALSE;
  if (AttachConsole(process_id)) {
    // A handler of its own, not the flag that ignores Ctrl+C: children inherit that flag, and a
    // child started later would then never see a Ctrl+C.
    SetConsoleCtrlHandler(ignore_event, TRUE);
    sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    FreeConsole();
  }
  for (int i = 0; i < 3; ++i)
    SetStdHandle(kinds[i], saved[i]);
  return sent != FALSE;
}

void console_child::close_output() {
  stopping = true;
  if (reader.joinable())
    reader.join();
  if (read_end)
    CloseHandle(read_end);
  read_end = nullptr;
}

bool console_child::wait_exit(DWORD bound_ms, DWORD* exit_code) const {
  if (!process || WaitForSingleObject(process, bound_ms) != WAIT_OBJECT_0)
    return false;
  return GetExitCodeProcess(process, exit_code) != FALSE;
}
