#pragma once

#include <fcntl.h>
#include <io.h>

#include <cstdio>

// Standard output goes to NUL while it lives: the lines of a long run are not kept.
class stdout_to_nul {
public:
  stdout_to_nul() {
    std::fflush(stdout);
    saved = _dup(_fileno(stdout));
    const int nul = _open("NUL", _O_WRONLY | _O_BINARY);
    _dup2(nul, _fileno(stdout));
    _close(nul);
  }
  stdout_to_nul(const stdout_to_nul&) = delete;
  stdout_to_nul& operator=(const stdout_to_nul&) = delete;
  ~stdout_to_nul() {
    std::fflush(stdout);
    _dup2(saved, _fileno(stdout));
    _close(saved);
  }

private:
  int saved = -1;
};
