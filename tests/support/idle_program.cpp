#include "support/idle_program.h"

std::wstring temporary_folder() {
  wchar_t path[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, path);
  return n > 0 && n <= MAX_PATH ? std::wstring(path, n) : std::wstring(L".\\");
}

idle_program::idle_program(const std::wstring& folder, const std::wstring& name)
    : folder_(folder), path_(folder + L"\\" + name) {
  made_folder_ = CreateDirectoryW(folder_.c_str(), nullptr) != FALSE;
  wchar_t self[32768] = {};
  const DWORD n = GetModuleFileNameW(nullptr, self, 32768);
  if (n == 0 || n >= 32768 || !CopyFileW(self, path_.c_str(), FALSE))
    return;
  std::wstring line = L"\"" + path_ + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(path_.c_str(), &line[0], nullptr, nullptr, FALSE,
                      CREATE_SUSPENDED | DETACHED_PROCESS, nullptr, nullptr, &startup, &started))
    return;
  CloseHandle(started.hThread);
  process_ = started.hProcess;
  process_id_ = started.dwProcessId;
}

void idle_program::end() {
  if (!process_)
    return;
  TerminateProcess(process_, 0);
  WaitForSingleObject(process_, INFINITE);
  CloseHandle(process_);
  process_ = nullptr;
  // Wine lets an ended process be opened for a moment after its last handle closed.
  for (int tries = 0; tries < 200; ++tries) {
    const HANDLE still = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id_);
    if (!still)
      break;
    CloseHandle(still);
    Sleep(25);
  }
}

idle_program::~idle_program() {
  end();
  DeleteFileW(path_.c_str());
  if (made_folder_)
    RemoveDirectoryW(folder_.c_str());
}
