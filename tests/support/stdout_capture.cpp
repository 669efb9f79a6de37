#include "stdout_capture.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdlib>

namespace {

// A unique name in the temporary folder: tmpfile() names its files from a per-process counter
// in the drive's root, so test processes running side by side collide.
bool unique_temporary_path(wchar_t (&path)[MAX_PATH]) {
  wchar_t folder[MAX_PATH] = {};
  return GetTempPathW(MAX_PATH, folder) != 0 && GetTempFileNameW(folder, L"qc", 0, path) != 0;
}

std::FILE* open_unique_temporary() {
  wchar_t path[MAX_PATH] = {};
  if (!unique_temporary_path(path))
    return nullptr;
  return _wfopen(path, L"w+bD");
}

} // namespace

stdout_capture::stdout_capture(std::FILE* stream) : stream_(stream) {
  std::fflush(stream_);
  file_ = open_unique_temporary();
  if (!file_)
    std::abort();
  saved_fd_ = _dup(_fileno(stream_));
  _dup2(_fileno(file_), _fileno(stream_));
  _setmode(_fileno(stream_), _O_BINARY);
}

stdout_capture::~stdout_capture() {
  std::fflush(stream_);
  _dup2(saved_fd_, _fileno(stream_));
  _close(saved_fd_);
  std::fclose(file_);
}

std::string stdout_capture::text() {
  std::fflush(stream_);
  std::string bytes;
  std::fseek(file_, 0, SEEK_SET);
  char chunk[512];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0)
    bytes.append(chunk, n);
  std::fseek(file_, 0, SEEK_END);
  return bytes;
}

failing_stdout::failing_stdout() {
  std::fflush(stdout);
  wchar_t path[MAX_PATH] = {};
  if (!unique_temporary_path(path))
    std::abort();
  read_only_fd_ = _wopen(path, _O_RDONLY | _O_BINARY | _O_TEMPORARY);
  if (read_only_fd_ < 0)
    std::abort();
  saved_fd_ = _dup(_fileno(stdout));
  _dup2(read_only_fd_, _fileno(stdout));
}

failing_stdout::~failing_stdout() {
  // Drops what the failed writes left in the buffer and its error flag.
  std::fflush(stdout);
  std::clearerr(stdout);
  _dup2(saved_fd_, _fileno(stdout));
  _close(saved_fd_);
  _close(read_only_fd_);
}
