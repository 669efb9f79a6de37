#include "base/texts.h"

#include "base/shown_name.h"

#include <cstring>
#include <cwchar>

namespace {

void* heap_allocate(size_t bytes) {
  return ::operator new(bytes);
}
void heap_release(void* block) {
  ::operator delete(block);
}

text_storage storage = {heap_allocate, heap_release};

template <class T> T* allocate_units(uint64_t n) {
  return static_cast<T*>(storage.allocate(static_cast<size_t>(n) * sizeof(T)));
}
template <class T> void release_units(T* data) {
  if (data)
    storage.release(data);
}

// Storage that grows at least doubles, so that a page built piece by piece is copied a bounded
// number of times per unit; it is still a multiple of 8 above the need.
uint64_t next_capacity(uint64_t old_capacity, uint64_t needed) {
  const uint64_t grown = grown_capacity(needed);
  return old_capacity != 0 && grown < 2 * old_capacity ? 2 * old_capacity : grown;
}

// New storage for n units with the whole old storage copied into it (or an empty text).
template <class T> void grow(T*& data, uint64_t& capacity, uint64_t n) {
  const uint64_t grown = next_capacity(data ? capacity : 0, n);
  T* fresh = allocate_units<T>(grown);
  if (data)
    std::memcpy(fresh, data, static_cast<size_t>(capacity) * sizeof(T));
  else
    fresh[0] = T();
  release_units(data);
  data = fresh;
  capacity = grown;
}

// Gives the storage back: the text is empty and has none.
template <class T> void release_all(T*& data, uint64_t& capacity, uint64_t& length) {
  release_units(data);
  data = nullptr;
  capacity = 0;
  length = 0;
}

// Room for n units, keeping the contents; n == 0 releases the storage.
template <class T> void reserve_units(T*& data, uint64_t& capacity, uint64_t& length, uint64_t n) {
  if (n == 0) {
    release_all(data, capacity, length);
    return;
  }
  if (data && n <= capacity)
    return;
  grow(data, capacity, n);
}

} // namespace

text_storage use_text_storage(const text_storage& replacement) {
  const text_storage previous = storage;
  storage = replacement;
  return previous;
}

wide_text::wide_text(const wide_text& other) {
  *this = other;
}

wide_text& wide_text::operator=(const wide_text& other) {
  if (this == &other)
    return *this;
  if (other.data_ && other.capacity_ > 0) {
    if (!data_ || capacity_ < other.capacity_) {
      clear();
      capacity_ = grown_capacity(other.capacity_);
      data_ = allocate_units<wchar_t>(capacity_);
    }
    std::memcpy(data_, other.data_, static_cast<size_t>(other.capacity_) * sizeof(wchar_t));
  } else {
    clear();
  }
  length_ = other.length_;
  return *this;
}

wide_text::~wide_text() {
  release_units(data_);
}

void wide_text::clear() {
  release_all(data_, capacity_, length_);
}

void wide_text::assign(const wchar_t* source, uint64_t n) {
  if (n == 0) {
    clear();
    return;
  }
  if (!data_ || capacity_ <= n) {
    clear();
    capacity_ = grown_capacity(n + 1);
    data_ = allocate_units<wchar_t>(capacity_);
  }
  std::memcpy(data_, source, static_cast<size_t>(n) * sizeof(wchar_t));
  data_[n] = L'\0';
  length_ = n;
}

void wide_text::assign(const wchar_t* source) {
  assign(source, source ? std::wcslen(source) : 0);
}

void wide_text::reserve(uint64_t n) {
  reserve_units(data_, capacity_, length_, n);
}

void wide_text::append(const wchar_t* source) {
  if (!data_) {
    assign(source);
    return;
  }
  // Every text here is built from terminated pieces, so its length is where its terminator is.
  const uint64_t a = length_;
  const uint64_t b = std::wcslen(source);
  reserve(a + b + 1);
  std::memcpy(data_ + a, source, static_cast<size_t>(b + 1) * sizeof(wchar_t));
  length_ = a + b;
}

void wide_text::append_name(const wchar_t* name) {
  const uint64_t start = length_;
  append(name);
  for (uint64_t i = start; i < length_; ++i)
    data_[i] = shown_in_name(data_[i]);
}

void wide_text::load_string(HINSTANCE module, uint32_t id) {
  wchar_t buffer[1024] = {};
  const int loaded = LoadStringW(module, id, buffer, 1024);
  // The table writes a percent sign as "%%"; names and other texts keep theirs as they are.
  uint64_t n = 0;
  for (int i = 0; i < loaded; ++i) {
    buffer[n++] = buffer[i];
    if (buffer[i] == L'%' && i + 1 < loaded && buffer[i + 1] == L'%')
      ++i;
  }
  buffer[n] = L'\0';
  if (n == 0) {
    clear();
    return;
  }
  assign(buffer, n);
}

narrow_text::~narrow_text() {
  release_units(data_);
}

void narrow_text::clear() {
  release_all(data_, capacity_, length_);
}

void narrow_text::reserve(uint64_t n) {
  reserve_units(data_, capacity_, length_, n);
}

void narrow_text::append(const char* bytes, uint64_t n) {
  reserve(length_ + n + 1);
  std::memcpy(data_ + length_, bytes, static_cast<size_t>(n));
  length_ += n;
  data_[length_] = '\0';
}
