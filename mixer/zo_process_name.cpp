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

// The longest path the platform gives, terminator included: room for any path at once, so
// that no second try is needed.
constexpr DWORD longest_path = 32768;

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
  const std::unique_ptr<wchar_t[]> path(new wchar_t[longest_path]);
  path[0] = L'\0';
  DWORD size = longest_path;
  if (!QueryFullProcessImageNameW(process.get(), 0, path.get(), &size) || size >= longest_path)
    return false;
  path[size] = L'\0';
  const wchar_t* name = file_name_of(path.get());
  if (!*name)
    return false;
  target.assign(name);
  return true;
}

} // namespace zolib::mxr
