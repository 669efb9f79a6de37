#pragma once

#include <windows.h>

#include <string>

// A copy of this test program under a name of the test's choosing, started suspended so that
// it runs none of its code: a live process whose image is that file. It is terminated and its
// file deleted when the object goes.
class idle_program {
public:
  // folder is created when missing (and removed again when it was created here).
  idle_program(const std::wstring& folder, const std::wstring& name);
  idle_program(const idle_program&) = delete;
  idle_program& operator=(const idle_program&) = delete;
  ~idle_program();

  bool running() const { return process_ != nullptr; }
  DWORD process_id() const { return process_id_; }
  // Ends the process and waits for it: its id then names a process that has ended.
  void end();

private:
  std::wstring folder_;
  std::wstring path_;
  bool made_folder_ = false;
  HANDLE process_ = nullptr;
  DWORD process_id_ = 0;
};

// The folder of temporary files, with a final "\".
std::wstring temporary_folder();
