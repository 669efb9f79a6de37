#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// How long a line of the program may take to come before a test fails; far above what any line
// needs, far below the test runner's timeout.
constexpr DWORD line_deadline_ms = 20000;

// Standard output into a pipe while it lives, read by another thread as a program reading
// quarn's output would read it.
class stdout_pipe {
public:
  stdout_pipe() {
    std::fflush(stdout);
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, nullptr, 0))
      std::abort();
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(write_end), _O_WRONLY | _O_BINARY);
    saved_fd = _dup(_fileno(stdout));
    _dup2(fd, _fileno(stdout));
    _close(fd);
  }
  stdout_pipe(const stdout_pipe&) = delete;
  stdout_pipe& operator=(const stdout_pipe&) = delete;
  ~stdout_pipe() {
    close_writer();
    close_reader();
  }

  // The next n lines, CR LF included; fewer when the pipe ends first. A line that has not come
  // by the deadline fails the test at once, saying what was awaited, instead of waiting for
  // the test runner's timeout.
  std::string read_lines(int n) {
    std::string text;
    const int wanted = n;
    const ULONGLONG deadline = GetTickCount64() + line_deadline_ms;
    char unit = 0;
    DWORD got = 0;
    while (n > 0) {
      DWORD available = 0;
      if (!PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr))
        break; // the pipe has ended
      if (available == 0) {
        if (GetTickCount64() > deadline) {
          ADD_FAILURE() << "waited " << line_deadline_ms / 1000 << " s for " << wanted
                        << " line(s) of the program, got " << wanted - n << ": \"" << text << "\"";
          break;
        }
        Sleep(1);
        continue;
      }
      if (!ReadFile(read_end, &unit, 1, &got, nullptr) || got != 1)
        break;
      text += unit;
      if (unit == '\n')
        --n;
    }
    return text;
  }
  // The reader goes away: later writes fail.
  void close_reader() {
    if (read_end)
      CloseHandle(read_end);
    read_end = nullptr;
  }
  // Standard output as it was; a reader still waiting sees the pipe end.
  void close_writer() {
    if (saved_fd < 0)
      return;
    std::fflush(stdout);
    std::clearerr(stdout);
    _dup2(saved_fd, _fileno(stdout));
    _close(saved_fd);
    saved_fd = -1;
  }

private:
  HANDLE read_end = nullptr;
  int saved_fd = -1;
};
