#pragma once

#include "base/texts.h"

#include <memory>

// The version functions, taken from version.dll by its full path in the system folder: the
// library is not one of the system's known DLLs, so a file of that name beside the program
// would otherwise be used in its place.
class version_library {
public:
  version_library();
  version_library(const version_library&) = delete;
  version_library& operator=(const version_library&) = delete;
  ~version_library();

  // The version block of the file; null when the file has none or the library is missing.
  std::unique_ptr<unsigned char[]> read_block(const wchar_t* path) const;
  // A value of the block; false when there is none.
  bool query(const void* block, const wchar_t* key, const void** value, unsigned* size) const;

private:
  using size_function = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
  using info_function = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
  using query_function = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);

  HMODULE module = nullptr;
  size_function info_size = nullptr;
  info_function info = nullptr;
  query_function query_value = nullptr;
};

// Appends "<FileDescription> ver.<a>.<b>.<c> (64bit)" CR LF "<LegalCopyright>" from the block.
// What cannot be read shows as empty, and the version as 0.0.0; the line is cut at 1023 units.
void append_version_line(wide_text& text, const version_library& library, const void* block);
