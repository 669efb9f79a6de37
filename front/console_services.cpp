#include "front/console_services.h"

namespace {

class platform_console final : public console_services {
public:
  HANDLE get_std_handle(DWORD which) override { return GetStdHandle(which); }
  BOOL get_console_mode(HANDLE console, DWORD* mode) override {
    return GetConsoleMode(console, mode);
  }
  DWORD get_file_type(HANDLE file) override { return GetFileType(file); }
  BOOL write_console(HANDLE console, const wchar_t* text, DWORD units, DWORD* written) override {
    return WriteConsoleW(console, text, units, written, nullptr);
  }
  UINT get_console_output_cp() override { return GetConsoleOutputCP(); }
};

platform_console platform;
console_services* in_use = &platform;

} // namespace

console_services& console_sys() {
  return *in_use;
}

console_services* use_console_sys(console_services* services) {
  console_services* previous = in_use;
  in_use = services ? services : &platform;
  return previous;
}
