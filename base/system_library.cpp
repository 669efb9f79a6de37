#include "base/system_library.h"

#include <cstring>
#include <cwchar>
#include <memory>

HMODULE load_from_system_folder(const wchar_t* name) {
  const size_t name_length = std::wcslen(name);
  UINT room = MAX_PATH;
  for (;;) {
    // The folder, a backslash, the name and its terminator.
    std::unique_ptr<wchar_t[]> path(new wchar_t[room + 1 + name_length + 1]);
    const UINT n = GetSystemDirectoryW(path.get(), room);
    if (n == 0)
      return nullptr;
    if (n < room) {
      path[n] = L'\\';
      std::memcpy(path.get() + n + 1, name, (name_length + 1) * sizeof(wchar_t));
      return LoadLibraryExW(path.get(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    // Too small: n is the room needed, terminator included.
    room = n;
  }
}
