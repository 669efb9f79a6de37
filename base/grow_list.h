#pragma once

#include <cstdint>
#include <memory>
#include <utility>

// A growable array of default-constructible items whose storage doubles; the program's own,
// so that no container of the library brings its exception paths into the exe.
template <class T> class grow_list {
public:
  grow_list() = default;
  grow_list(const grow_list&) = delete;
  grow_list& operator=(const grow_list&) = delete;
  grow_list(grow_list&& other) noexcept { *this = std::move(other); }
  grow_list& operator=(grow_list&& other) noexcept {
    if (this != &other) {
      items = std::move(other.items);
      count = other.count;
      capacity = other.capacity;
      other.count = 0;
      other.capacity = 0;
    }
    return *this;
  }

  uint32_t size() const { return count; }
  T& operator[](uint32_t index) { return items[index]; }
  const T& operator[](uint32_t index) const { return items[index]; }

  // Appends a default item and returns it; earlier references may move.
  T& add() {
    if (count == capacity) {
      const uint32_t grown = capacity == 0 ? 4 : 2 * capacity;
      std::unique_ptr<T[]> fresh(new T[grown]);
      for (uint32_t i = 0; i < count; ++i)
        fresh[i] = std::move(items[i]);
      items = std::move(fresh);
      capacity = grown;
    }
    return items[count++];
  }
  // Drops the last item (the list must not be empty); its storage is reused by the next add.
  void remove_last() { items[--count] = T(); }
  // Drops every item, the last first; the storage stays for the next adds.
  void clear() {
    while (count > 0)
      remove_last();
  }

private:
  std::unique_ptr<T[]> items;
  uint32_t count = 0;
  uint32_t capacity = 0;
};
