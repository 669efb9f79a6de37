#include "stdout_capture.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdlib>

namespace {

// tmpfile() names its files from a per-process counter in the drive's root, so test processes
// running side by side collide; a name from GetTempFileNameW is unique.
std::FILE* open_unique_temporary() {
  wchar_t folder[MAX_PATH] = {};
  wchar_t path[MAX_PATH] = {};
  if (GetTempPathW(MAX_PATH, folder) == 0 || GetTempFileNameW(folder, L"qc", 0, path) == 0)
    return nullptr;
  return _wfopen(path, L"w+bD");
}

} // namespace

stdout_capture::stdout_capture() {
  std::fflush(stdout);
  file_ = open_unique_temporary();
  if (!file_)
    std::abort();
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
