#include "fake_console.h"

namespace fakes {

fake_console::fake_console() : previous(use_console_sys(this)) {}

fake_console::~fake_console() {
  use_console_sys(previous);
}

std::wstring fake_console::shown() const {
  std::wstring text;
  for (const write_call& call : writes)
    text += call.text;
  return text;
}

HANDLE fake_console::get_std_handle(DWORD which) {
  auto found = standard.find(which);
  return found == standard.end() ? nullptr : found->second;
}

BOOL fake_console::get_console_mode(HANDLE handle, DWORD* mode) {
  if (handle != console) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *mode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
  return TRUE;
}

DWORD fake_console::get_file_type(HANDLE file) {
  if (file == console)
    return FILE_TYPE_CHAR;
  if (file == pipe)
    return FILE_TYPE_PIPE;
  SetLastError(ERROR_INVALID_HANDLE);
  return FILE_TYPE_UNKNOWN;
}

BOOL fake_console::write_console(HANDLE handle, const wchar_t* text, DWORD units, DWORD* written) {
  *written = 0;
  if (handle != console || (fails_from_write >= 0 && writes.size() >= size_t(fails_from_write)))
    return FALSE;
  const DWORD taken = takes_at_most != 0 && units > takes_at_most ? takes_at_most : units;
  writes.push_back({handle, std::wstring(text, taken)});
  *written = taken;
  return TRUE;
}

} // namespace fakes
