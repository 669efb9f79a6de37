// Linked into the tests of the text buffers and of the pages: for the whole test program every
// block of the text buffers ends where an inaccessible page begins, so that writing or reading
// even one unit past a block faults at once instead of going unnoticed.
#include "base/texts.h"

#include <cstdint>
#include <cstdlib>

namespace {

size_t page_size() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}

void* guarded_allocate(size_t bytes) {
  static const size_t page = page_size();
  const size_t usable = (bytes + page - 1) / page * page;
  uint8_t* base = static_cast<uint8_t*>(
      VirtualAlloc(nullptr, usable + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  DWORD old = 0;
  if (!base || !VirtualProtect(base + usable, page, PAGE_NOACCESS, &old))
    std::abort();
  return base + usable - bytes;
}

void guarded_release(void* block) {
  MEMORY_BASIC_INFORMATION info = {};
  if (VirtualQuery(block, &info, sizeof info) != sizeof info ||
      !VirtualFree(info.AllocationBase, 0, MEM_RELEASE))
    std::abort();
}

// In place before any test runs, and before any text buffer holds storage.
const text_storage heap_storage = use_text_storage({guarded_allocate, guarded_release});

} // namespace
