#pragma once

// A double of the console calls of the output: standard handles that are a console or not, a
// console that keeps what it was given as UTF-16, and faults on request.

#include "front/console_services.h"

#include <map>
#include <string>
#include <vector>

namespace fakes {

class fake_console final : public console_services {
public:
  // Puts itself in place of the platform for its lifetime.
  fake_console();
  fake_console(const fake_console&) = delete;
  fake_console& operator=(const fake_console&) = delete;
  ~fake_console();

  static HANDLE handle(uintptr_t n) { return reinterpret_cast<HANDLE>(0x7000 + 4 * n); }
  // A console and a pipe; standard output and error are the pipe until a test says otherwise.
  HANDLE console = handle(1);
  HANDLE pipe = handle(2);
  // A value that names no open handle of the process.
  HANDLE stale = handle(3);
  std::map<DWORD, HANDLE> standard = {{STD_OUTPUT_HANDLE, handle(2)},
                                      {STD_ERROR_HANDLE, handle(2)}};
  UINT output_cp = 437;

  // What each console write was given, in order, and what the console holds.
  struct write_call {
    HANDLE console;
    std::wstring text;
  };
  std::vector<write_call> writes;
  std::wstring shown() const;
  // At most this many units taken per write (0: all); writes fail from this call on (-1: never).
  DWORD takes_at_most = 0;
  int fails_from_write = -1;

  HANDLE get_std_handle(DWORD which) override;
  BOOL get_console_mode(HANDLE console, DWORD* mode) override;
  // The console is a character device, the pipe a pipe, anything else no handle.
  DWORD get_file_type(HANDLE file) override;
  BOOL write_console(HANDLE console, const wchar_t* text, DWORD units, DWORD* written) override;
  UINT get_console_output_cp() override { return output_cp; }

private:
  console_services* previous;
};

} // namespace fakes
