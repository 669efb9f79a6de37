#pragma once

#include <windows.h>

#include <atomic>

namespace zolib {

// Keeps one run-time loaded library loaded while it lives. Held through zo_dll_di::ref, a
// shared reference: the library is freed with the last one.
class zo_dll_di {
public:
  class ref;

  zo_dll_di(const zo_dll_di&) = delete;
  zo_dll_di& operator=(const zo_dll_di&) = delete;
  ~zo_dll_di();

  HMODULE get() const { return module; }

private:
  friend class ref;
  // Takes over module, which may be null (the library did not load).
  explicit zo_dll_di(HMODULE module) : module(module) {}

  HMODULE module;
};

// A shared reference to a zo_dll_di; object and count live in one allocation.
class zo_dll_di::ref {
public:
  ref() = default;
  ref(const ref& other) : block(other.block) {
    if (block)
      ++block->count;
  }
  ref& operator=(const ref& other) {
    if (other.block)
      ++other.block->count;
    reset();
    block = other.block;
    return *this;
  }
  ~ref() { reset(); }

  // A new holder of module with one reference.
  static ref make(HMODULE module) {
    ref made;
    made.block = new shared_block{zo_dll_di(module), {1}};
    return made;
  }

  const zo_dll_di* operator->() const { return &block->dll; }
  explicit operator bool() const { return block != nullptr; }

  // Drops this reference; the last one frees the library.
  void reset() {
    shared_block* old = block;
    block = nullptr;
    if (old && --old->count == 0)
      delete old;
  }

private:
  struct shared_block {
    zo_dll_di dll;
    std::atomic<long> count;
  };
  shared_block* block = nullptr;
};

} // namespace zolib
