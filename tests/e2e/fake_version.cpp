// A planted version.dll: what a hostile user would put beside quarn.exe. When a process loads
// it, it leaves a file beside itself named after its own with ".loaded"; each call of one of
// its functions adds a line to the file with ".calls" naming the module that called. Its
// functions answer as if there were no version block.
#include <windows.h>

#ifdef _MSC_VER
#include <intrin.h>
#define caller_address() _ReturnAddress()
#else
#define caller_address() __builtin_return_address(0)
#endif

namespace {

HMODULE self = nullptr;

// The path of this DLL with suffix; false when it does not fit.
bool path_beside(const wchar_t* suffix, wchar_t (&path)[MAX_PATH + 16]) {
  const DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH)
    return false;
  lstrcatW(path, suffix);
  return true;
}

void append_to(const wchar_t* suffix, const wchar_t* line) {
  wchar_t path[MAX_PATH + 16] = {};
  if (!path_beside(suffix, path))
    return;
  const HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return;
  char bytes[MAX_PATH * 3 + 2] = {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, line, -1, bytes, MAX_PATH * 3, nullptr, nullptr);
  if (n > 0) {
    bytes[n - 1] = '\n';
    DWORD written = 0;
    WriteFile(file, bytes, static_cast<DWORD>(n), &written, nullptr);
  }
  CloseHandle(file);
}

// Names the module that holds the return address of the call.
void note_caller(void* return_address) {
  HMODULE caller = nullptr;
  wchar_t name[MAX_PATH] = L"?";
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<const wchar_t*>(return_address), &caller))
    GetModuleFileNameW(caller, name, MAX_PATH);
  append_to(L".calls", name);
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    self = instance;
    append_to(L".loaded", L"loaded");
  }
  return TRUE;
}

// Exported under the system's names by fake_version.def.
extern "C" DWORD WINAPI fake_size(LPCWSTR, LPDWORD handle) {
  note_caller(caller_address());
  if (handle)
    *handle = 0;
  SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return 0;
}

extern "C" BOOL WINAPI fake_info(LPCWSTR, DWORD, DWORD, LPVOID) {
  note_caller(caller_address());
  SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return FALSE;
}

extern "C" BOOL WINAPI fake_query(LPCVOID, LPCWSTR, LPVOID* value, PUINT size) {
  note_caller(caller_address());
  if (value)
    *value = nullptr;
  if (size)
    *size = 0;
  return FALSE;
}
