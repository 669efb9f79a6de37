#include "mixer/zo_process_name.h"

#include <windows.h>

#include <memory>

namespace zolib::mxr {

namespace {

// Owns a process handle and closes it once.
class process_handle {
public:
  explicit process_handle(HANDLE handle) : handle(handle) {}
  process_handle(const process_handle&) = delete;
  process_handle& operator=(const process_handle&) = delete;
  ~process_handle() {
    if (handle)
      CloseHandle(handle);
  }
  HANDLE get() const { return handle; }

private:
  HANDLE handle;
};

// The image path into buffer (capacity units); its length, or 0 when it cannot be read.
DWORD query_image_path(HANDLE process, wchar_t* buffer, DWORD capacity) {
  DWORD size = capacity;
  buffer[0] = L'\0';
  if (!QueryFullProcessImageNameW(process, 0, buffer, &size) || size >= capacity)
    return 0;
  buffer[size] = L'\0';
  return size;
}

// The longest path the platform gives, terminator included.
constexpr DWORD longest_path = 32768;

bool take_file_name(const wchar_t* path, wide_text& target) {
  const wchar_t* name = file_name_of(path);
  if (!*name)
    return false;
  target.assign(name);
  return true;
}

} // namespace

const wchar_t* file_name_of(const wchar_t* path) {
  const wchar_t* name = path;
  for (const wchar_t* p = path; *p; ++p) {
    if (*p == L'\\' || *p == L'/')
      name = p + 1;
  }
  return name;
}

bool read_program_name(uint32_t process_id, wide_text& target) {
  // Process 0 is the idle process of the system, never a program's.
  if (process_id == 0)
    return false;
  // Limited rights: enough for the image path, and granted for programs of other users too.
  const process_handle process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process_id)));
  if (!process.get())
    return false;
  wchar_t path[MAX_PATH + 1];
  if (query_image_path(process.get(), path, MAX_PATH + 1) > 0)
    return take_file_name(path, target);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return false;
  const std::unique_ptr<wchar_t[]> long_path(new wchar_t[longest_path]);
  return query_image_path(process.get(), long_path.get(), longest_path) > 0 &&
         take_file_name(long_path.get(), target);
}

} // namespace zolib::mxr
