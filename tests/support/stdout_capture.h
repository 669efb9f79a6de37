#pragma once

#include <cstdio>
#include <string>

// Sends the process's standard output to a temporary file while it lives; text() gives back
// every byte written so far.
class stdout_capture {
public:
  stdout_capture();
  stdout_capture(const stdout_capture&) = delete;
  stdout_capture& operator=(const stdout_capture&) = delete;
  ~stdout_capture();

  std::string text();

private:
  std::FILE* file_ = nullptr;
  int saved_fd_ = -1;
};
