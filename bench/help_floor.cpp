// What the help page needs of the platform before the program's own work: the system DLLs the
// program imports, COM initialised for the thread, one string-table lookup and the console's
// code page.
#include <windows.h>
#include <objbase.h>

int wmain() {
  if (FAILED(CoInitialize(nullptr)))
    return 1;
  wchar_t text[16] = {};
  LoadStringW(GetModuleHandleW(nullptr), 1, text, 16);
  const UINT code_page = GetConsoleOutputCP();
  // Touch what the program's imports bring in, so that the linker keeps them.
  volatile bool keep = false;
  if (keep) {
    DeleteObject(nullptr);
    RegCloseKey(nullptr);
  }
  CoUninitialize();
  return static_cast<int>(code_page > 0xFFFFFF);
}
