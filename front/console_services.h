#pragma once

#include <windows.h>

// The console calls of the output, one operation per platform function with the platform's
// arguments and results. The program uses the platform's own; tests put a double in their place
// to stand for a console.
class console_services {
public:
  virtual HANDLE get_std_handle(DWORD which) = 0;
  virtual BOOL get_console_mode(HANDLE console, DWORD* mode) = 0;
  virtual DWORD get_file_type(HANDLE file) = 0;
  virtual BOOL write_console(HANDLE console, const wchar_t* text, DWORD units, DWORD* written) = 0;
  virtual UINT get_console_output_cp() = 0;

protected:
  ~console_services() = default;
};

// The services in use: the platform's unless a test has put others in their place.
console_services& console_sys();
// Puts services in place (null: the platform's again) and returns the ones they replace.
console_services* use_console_sys(console_services* services);
