#pragma once

#include <cstdio>
#include <string>

// Sends one of the process's standard streams (standard output unless told) to a temporary
// file while it lives; text() gives back every byte written so far.
class stdout_capture {
public:
  explicit stdout_capture(std::FILE* stream = stdout);
  stdout_capture(const stdout_capture&) = delete;
  stdout_capture& operator=(const stdout_capture&) = delete;
  ~stdout_capture();

  std::string text();

private:
  std::FILE* stream_;
  std::FILE* file_ = nullptr;
  int saved_fd_ = -1;
};

// Standard output that fails every write while it lives, as a full disk or a closed pipe does:
// it points at a file open for reading only.
class failing_stdout {
public:
  failing_stdout();
  failing_stdout(const failing_stdout&) = delete;
  failing_stdout& operator=(const failing_stdout&) = delete;
  ~failing_stdout();

private:
  int read_only_fd_ = -1;
  int saved_fd_ = -1;
};
