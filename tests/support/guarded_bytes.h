#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

// n bytes that end where an inaccessible page begins, so that reading or writing even one byte
// past the end faults at once instead of going unnoticed.
class guarded_bytes {
public:
  explicit guarded_bytes(std::size_t n, uint8_t fill = 0) : size_(n) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const std::size_t page = info.dwPageSize;
    const std::size_t usable = (n + page - 1) / page * page;
    base_ = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, usable + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old = 0;
    if (!base_ || !VirtualProtect(base_ + usable, page, PAGE_NOACCESS, &old))
      std::abort();
    data_ = base_ + usable - n;
    std::memset(data_, fill, n);
  }
  guarded_bytes(const guarded_bytes&) = delete;
  guarded_bytes& operator=(const guarded_bytes&) = delete;
  ~guarded_bytes() { VirtualFree(base_, 0, MEM_RELEASE); }

  uint8_t* data() { return data_; }
  std::size_t size() const { return size_; }

private:
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
  std::size_t size_;
};
