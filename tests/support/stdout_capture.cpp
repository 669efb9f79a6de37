#include "stdout_capture.h"

#include <fcntl.h>
#include <io.h>

stdout_capture::stdout_capture() {
  std::fflush(stdout);
  file_ = std::tmpfile();
  saved_fd_ = _dup(_fileno(stdout));
  _dup2(_fileno(file_), _fileno(stdout));
  _setmode(_fileno(stdout), _O_BINARY);
}

stdout_capture::~stdout_capture() {
  std::fflush(stdout);
  _dup2(saved_fd_, _fileno(stdout));
  _close(saved_fd_);
  std::fclose(file_);
}

std::string stdout_capture::text() {
  std::fflush(stdout);
  std::string bytes;
  std::fseek(file_, 0, SEEK_SET);
  char chunk[512];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0)
    bytes.append(chunk, n);
  std::fseek(file_, 0, SEEK_END);
  return bytes;
}
