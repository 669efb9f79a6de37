#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Little-endian pieces of a dialog template, written by tests that build or read templates.
using bytes = std::vector<uint8_t>;

inline void put16(bytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void put32(bytes& out, uint32_t value) {
  put16(out, static_cast<uint16_t>(value));
  put16(out, static_cast<uint16_t>(value >> 16));
}

// The text's UTF-16 units and a terminating NUL.
inline void put_text(bytes& out, const std::wstring& text) {
  for (wchar_t unit : text)
    put16(out, static_cast<uint16_t>(unit));
  put16(out, 0);
}
