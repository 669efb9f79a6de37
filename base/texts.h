#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// Storage for n units (bytes or UTF-16 units): the smallest multiple of 8 above n.
constexpr uint64_t grown_capacity(uint64_t n) {
  return (n + 8) & ~uint64_t{7};
}

// Where the text buffers take their storage from and give it back: the program's heap, unless
// a test puts other functions in place (blocks that end at an inaccessible page, say). Set it
// only while no text buffer holds storage.
struct text_storage {
  void* (*allocate)(size_t bytes);
  void (*release)(void* block);
};
// Puts storage functions in place and returns those they replace.
text_storage use_text_storage(const text_storage& replacement);

// A growable, NUL-terminated UTF-16 text. An empty text has no storage.
class wide_text {
public:
  wide_text() = default;
  wide_text(const wide_text& other);
  wide_text& operator=(const wide_text& other);
  ~wide_text();

  // The text, or "" when there is no storage.
  const wchar_t* text() const { return data_ ? data_ : L""; }
  uint64_t capacity() const { return data_ ? capacity_ : 0; }
  uint64_t length() const { return length_; }
  bool has_storage() const { return data_ != nullptr; }

  // Copies n units of source (which holds a NUL at n); n == 0 releases the storage.
  void assign(const wchar_t* source, uint64_t n);
  void assign(const wchar_t* source);
  // Grows to hold n units, keeping the contents; n == 0 releases the storage.
  void reserve(uint64_t n);
  void append(const wchar_t* source);
  // Appends a name from outside with its control characters shown as "?" (shown_in_name).
  void append_name(const wchar_t* name);
  // The string-table text `id` of `module`, each "%%" of the table as one "%"; a missing text
  // empties this one.
  void load_string(HINSTANCE module, uint32_t id);
  void clear();

private:
  uint64_t capacity_ = 0;
  wchar_t* data_ = nullptr;
  uint64_t length_ = 0;
};

// A growable, NUL-terminated byte text; holds the latest console conversion.
class narrow_text {
public:
  narrow_text() = default;
  narrow_text(const narrow_text&) = delete;
  narrow_text& operator=(const narrow_text&) = delete;
  ~narrow_text();

  const char* text() const { return data_ ? data_ : ""; }
  char* data() { return data_; }
  uint64_t capacity() const { return data_ ? capacity_ : 0; }
  uint64_t length() const { return length_; }
  void set_length(uint64_t n) { length_ = n; }

  void reserve(uint64_t n);
  // Appends n bytes and keeps the text terminated.
  void append(const char* bytes, uint64_t n);
  void clear();

private:
  uint64_t capacity_ = 0;
  char* data_ = nullptr;
  uint64_t length_ = 0;
};
