#include "support/allocation_count.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long long> live_blocks{0};
std::atomic<long long> live_bytes{0};

// Each block carries its size before it, so that a delete without one knows what it frees.
constexpr std::size_t header = alignof(std::max_align_t);

void* counted_new(std::size_t size) {
  void* block = std::malloc(header + size);
  if (!block)
    std::abort();
  *static_cast<std::size_t*>(block) = size;
  ++live_blocks;
  live_bytes += static_cast<long long>(size);
  return static_cast<char*>(block) + header;
}

void counted_delete(void* pointer) noexcept {
  if (!pointer)
    return;
  void* block = static_cast<char*>(pointer) - header;
  --live_blocks;
  live_bytes -= static_cast<long long>(*static_cast<std::size_t*>(block));
  std::free(block);
}

} // namespace

allocation_count count_now() {
  return {live_blocks.load(), live_bytes.load()};
}

void* operator new(std::size_t size) {
  return counted_new(size);
}
void* operator new[](std::size_t size) {
  return counted_new(size);
}
void operator delete(void* pointer) noexcept {
  counted_delete(pointer);
}
void operator delete[](void* pointer) noexcept {
  counted_delete(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
  counted_delete(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  counted_delete(pointer);
}
