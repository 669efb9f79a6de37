#include "tests/e2e/child_process.h"

#include "tests/e2e/command_line.h"
#include "tests/support/scoped_handle.h"

#include <atomic>
#include <thread>

namespace {

// Reads the pipe to its end, or until stop is set while nothing waits in it. Polls rather than
// blocks, so that a writer that another process holds cannot hold up the test.
void read_all(HANDLE pipe, std::string* output, const std::atomic<bool>* stop) {
  char buffer[4096];
  for (;;) {
    DWORD available = 0;
    // Fails with ERROR_BROKEN_PIPE once every writer has closed its end and it is empty.
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr))
      return;
    if (available == 0) {
      if (stop->load())
        return;
      Sleep(1);
      continue;
    }
    DWORD n = 0;
    if (!ReadFile(pipe, buffer, available < sizeof buffer ? available : sizeof buffer, &n,
                  nullptr) ||
        n == 0)
      return;
    output->append(buffer, n);
  }
}

} // namespace

namespace {

// Standard output into output, or into a pipe read to its end when output is null; standard
// error into a pipe read to its end when output is given, else shared with this process.
// program: the module to start, or empty for the one that line names, found by Windows' rule
// as a shell's start finds it.
// console: in a hidden console of its own, as a cmd window is, rather than none.
child_result run_line(HANDLE input, HANDLE output, const std::wstring& program, std::wstring line,
                      DWORD timeout_ms, const std::wstring* environment = nullptr,
                      bool console = false) {
  child_result result;

  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  scoped_handle read_end, write_end;
  if (!CreatePipe(read_end.out(), write_end.out(), &inheritable, 0)) {
    result.start_error = GetLastError();
    return result;
  }
  // Only the child's end may be inherited, or the pipe never reports its end.
  SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);

  scoped_handle null_input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inheritable, OPEN_EXISTING, 0, nullptr));
  scoped_handle given_input;
  if (input && !DuplicateHandle(GetCurrentProcess(), input, GetCurrentProcess(), given_input.out(),
                                0, TRUE, DUPLICATE_SAME_ACCESS)) {
    result.start_error = GetLastError();
    return result;
  }
  scoped_handle given_output;
  scoped_handle error_output;
  if (output) {
    if (!DuplicateHandle(GetCurrentProcess(), output, GetCurrentProcess(), given_output.out(), 0,
                         TRUE, DUPLICATE_SAME_ACCESS)) {
      result.start_error = GetLastError();
      return result;
    }
  } else {
    const HANDLE own_error = GetStdHandle(STD_ERROR_HANDLE);
    if (own_error == nullptr || own_error == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), own_error, GetCurrentProcess(), error_output.out(), 0,
                         TRUE, DUPLICATE_SAME_ACCESS)) {
      *error_output.out() = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        &inheritable, OPEN_EXISTING, 0, nullptr);
    }
  }

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES | (console ? STARTF_USESHOWWINDOW : 0);
  startup.wShowWindow = SW_HIDE;
  startup.hStdInput = input ? given_input.get() : null_input.get();
  startup.hStdOutput = output ? given_output.get() : write_end.get();
  startup.hStdError = output ? write_end.get() : error_output.get();

  PROCESS_INFORMATION process = {};
  // DETACHED_PROCESS: the child has no console, as when its output is redirected from a shell;
  // otherwise Windows would give it a new console of its own. A shell needs one: a console
  // program it starts would get a new console of its own, and not the shell's handles.
  void* block = environment ? const_cast<wchar_t*>(environment->c_str()) : nullptr;
  // Under a heavily loaded Wine a start fails now and then; a process that never started
  // touched nothing, so it is started again.
  bool created = false;
  for (int attempt = 0; attempt < 3 && !created; ++attempt) {
    if (attempt > 0)
      Sleep(200);
    created = CreateProcessW(
                  program.empty() ? nullptr : program.c_str(), &line[0], nullptr, nullptr, TRUE,
                  (console ? CREATE_NEW_CONSOLE : DETACHED_PROCESS) | CREATE_UNICODE_ENVIRONMENT,
                  block, nullptr, &startup, &process) != FALSE;
    if (!created)
      result.start_error = GetLastError();
  }
  if (!created)
    return result;
  result.started = true;
  scoped_handle process_handle(process.hProcess), thread_handle(process.hThread);
  // The child has its own copies now: a copy of the pipe's end left here would keep the pipe
  // from ending.
  write_end.reset();
  given_output.reset();
  given_input.reset();
  error_output.reset();

  // Read on another thread so that a child that never ends cannot block the test.
  std::atomic<bool> stop{false};
  std::atomic<bool> read_to_end{false};
  std::thread reader([&] {
    read_all(read_end.get(), output ? &result.errors : &result.output, &stop);
    read_to_end = !stop.load();
  });
  if (WaitForSingleObject(process_handle.get(), timeout_ms) != WAIT_OBJECT_0) {
    result.timed_out = true;
    TerminateProcess(process_handle.get(), 1);
    WaitForSingleObject(process_handle.get(), INFINITE);
  }
  // A process holding the child's end of the pipe would keep the reader waiting: after the
  // bound it stops, and the result says so.
  for (DWORD waited = 0; !read_to_end && waited < pipe_end_bound_ms; waited += 10)
    Sleep(10);
  stop = true;
  reader.join();
  result.pipe_held = !read_to_end;
  GetExitCodeProcess(process_handle.get(), &result.exit_code);
  return result;
}

child_result run(HANDLE input, HANDLE output, const std::wstring& program,
                 const std::vector<std::wstring>& arguments, DWORD timeout_ms,
                 const std::wstring* environment = nullptr) {
  return run_line(input, output, program, build_command_line(program, arguments), timeout_ms,
                  environment);
}

} // namespace

child_result run_child_line(const std::wstring& line, HANDLE output, DWORD timeout_ms) {
  return run_line(nullptr, output, std::wstring(), line, timeout_ms);
}

child_result run_shell_line(const std::wstring& line, HANDLE output, DWORD timeout_ms) {
  return run_line(nullptr, output, std::wstring(), line, timeout_ms, nullptr, true);
}

child_result run_child(const std::wstring& program, const std::vector<std::wstring>& arguments,
                       DWORD timeout_ms) {
  return run(nullptr, nullptr, program, arguments, timeout_ms);
}

child_result run_child_with(const std::wstring& environment, const std::wstring& program,
                            const std::vector<std::wstring>& arguments, DWORD timeout_ms) {
  return run(nullptr, nullptr, program, arguments, timeout_ms, &environment);
}

child_result run_child_into(HANDLE output, const std::wstring& program,
                            const std::vector<std::wstring>& arguments, DWORD timeout_ms) {
  return run(nullptr, output, program, arguments, timeout_ms);
}

child_result run_child_into_with(const std::wstring& environment, HANDLE output,
                                 const std::wstring& program,
                                 const std::vector<std::wstring>& arguments, DWORD timeout_ms) {
  return run(nullptr, output, program, arguments, timeout_ms, &environment);
}

child_result run_child_from(HANDLE input, HANDLE output, const std::wstring& program,
                            const std::vector<std::wstring>& arguments, DWORD timeout_ms) {
  return run(input, output, program, arguments, timeout_ms);
}

DWORD exit_code_without_handles(const std::wstring& program,
                                const std::vector<std::wstring>& arguments) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES; // and every handle null
  std::wstring line = build_command_line(program, arguments);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                      nullptr, &startup, &process))
    return ~0u;
  const scoped_handle process_handle(process.hProcess), thread_handle(process.hThread);
  DWORD exit_code = ~0u;
  if (WaitForSingleObject(process_handle.get(), 30000) == WAIT_OBJECT_0)
    GetExitCodeProcess(process_handle.get(), &exit_code);
  else
    TerminateProcess(process_handle.get(), 1);
  return exit_code;
}

std::wstring quarn_exe() {
  wchar_t path[MAX_PATH * 2] = {};
  const DWORD n = GetEnvironmentVariableW(L"QUARN_EXE", path, MAX_PATH * 2);
  return n > 0 && n < MAX_PATH * 2 ? std::wstring(path, n) : std::wstring();
}
