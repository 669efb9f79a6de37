#pragma once

#include <windows.h>

// Owns a kernel handle and closes it when the scope ends, on every path; null and
// INVALID_HANDLE_VALUE hold nothing.
class scoped_handle {
public:
  explicit scoped_handle(HANDLE h = nullptr) : h_(h) {}
  scoped_handle(const scoped_handle&) = delete;
  scoped_handle& operator=(const scoped_handle&) = delete;
  ~scoped_handle() { reset(); }
  HANDLE get() const { return h_; }
  // The slot for an out-parameter; what it held must be closed first.
  HANDLE* out() { return &h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  void reset() {
    if (valid())
      CloseHandle(h_);
    h_ = nullptr;
  }

private:
  HANDLE h_;
};
