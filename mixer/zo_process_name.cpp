#include "mixer/zo_process_name.h"

#include <windows.h>

#include <cwchar>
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

bool same_path(const wchar_t* a, DWORD a_length, const wchar_t* b) {
  const size_t b_length = std::wcslen(b);
  return b_length == a_length && a_length < longest_path &&
         CompareStringOrdinal(a, static_cast<int>(a_length), b, static_cast<int>(b_length), TRUE) ==
             CSTR_EQUAL;
}

} // namespace

bool read_identifier_image(const wchar_t* identifier, wide_text& target) {
  const wchar_t* begin = std::wcschr(identifier, L'|');
  if (!begin)
    return false;
  ++begin;
  // The last "%b": a folder's name may hold one ("100%best"), the session's own part never does.
  const wchar_t* end = nullptr;
  for (const wchar_t* found = std::wcsstr(begin, L"%b"); found;
       found = std::wcsstr(found + 2, L"%b"))
    end = found;
  const size_t length = end ? static_cast<size_t>(end - begin) : std::wcslen(begin);
  if (length == 0 || length >= longest_path)
    return false;
  const std::unique_ptr<wchar_t[]> path(new wchar_t[length + 1]);
  std::wmemcpy(path.get(), begin, length);
  path[length] = L'\0';
  // A path names a folder; "#" and other marks do not.
  const wchar_t* name = file_name_of(path.get());
  if (name == path.get() || !*name)
    return false;
  target.assign(path.get(), length);
  return true;
}

bool process_runs_image(uint32_t process_id, const wchar_t* path) {
  wide_text image;
  return read_process_image(process_id, image) &&
         same_path(image.text(), static_cast<DWORD>(image.length()), path);
}

bool read_process_image(uint32_t process_id, wide_text& path) {
  // Process 0 is the idle process of the system, never a program's.
  if (process_id == 0)
    return false;
  // Limited rights: enough for the image path, and granted for programs of other users too.
  const process_handle process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(process_id)));
  if (!process.get())
    return false;
  const std::unique_ptr<wchar_t[]> image(new wchar_t[longest_path]);
  image[0] = L'\0';
  DWORD size = longest_path;
  // The kernel's form, as the audio service writes it into the identifier.
  if (!QueryFullProcessImageNameW(process.get(), PROCESS_NAME_NATIVE, image.get(), &size) ||
      size == 0 || size >= longest_path)
    return false;
  path.assign(image.get(), size);
  return true;
}

const wchar_t* file_name_of(const wchar_t* path) {
  const wchar_t* name = path;
  for (const wchar_t* p = path; *p; ++p) {
    if (*p == L'\\' || *p == L'/')
      name = p + 1;
  }
  return name;
}

} // namespace zolib::mxr
