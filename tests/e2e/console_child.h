#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A program started in a console of its own (hidden), its standard output a pipe that a thread
// of this process reads as it comes, so that a test can act between the lines it prints and end
// it with a console control event. Every wait is bounded; a child still running at the end is
// terminated.
class console_child {
public:
  // errors_too: standard error into the same pipe, in the order the child writes; else to NUL.
  console_child(const std::wstring& program, const std::vector<std::wstring>& arguments,
                bool errors_too = false);
  console_child(const console_child&) = delete;
  console_child& operator=(const console_child&) = delete;
  ~console_child();

  bool started() const { return process != nullptr; }
  DWORD start_error() const { return error; }

  // The next n lines (CR LF included) as they come; fewer when the output ends or the bound
  // passes first.
  std::string read_lines(int n, DWORD bound_ms = 30000);
  // Everything still to come, up to the end of the output or the bound.
  std::string read_rest(DWORD bound_ms = 30000);
  // True when the child is still running after ms.
  bool runs_after(DWORD ms) const;
  // Ctrl+C to every process of the child's console, as a key press in it would; this process
  // joins that console only while it sends and ignores the event itself.
  bool send_ctrl_c() const;
  // The reading end goes away, as a reader that stopped: the child's next write fails.
  void close_output();
  // Waits for the child's end within the bound: true with its full exit code.
  bool wait_exit(DWORD bound_ms, DWORD* exit_code) const;
  DWORD id() const { return process_id; }

private:
  void read_all();

  HANDLE process = nullptr;
  DWORD process_id = 0;
  DWORD error = 0;
  HANDLE read_end = nullptr;
  std::atomic<bool> stopping{false};
  std::thread reader;
  std::mutex lock;
  std::condition_variable arrived;
  std::string output; // what came and was not taken yet
  bool ended = false; // the pipe has no writer any more, or its reader was closed
};
