#pragma once

#include "base/shown_name.h"

#include <cstddef>
#include <cstdint>

// A line piece built in a buffer of N units, always terminated. Whatever does not fit is cut:
// nothing is ever written past the buffer.
template <size_t N> class fixed_text {
  static_assert(N > 1, "room for one unit and the terminator");

public:
  const wchar_t* text() const { return units_; }
  size_t length() const { return length_; }
  static constexpr size_t room() { return N - 1; }

  fixed_text& put(wchar_t unit) {
    if (length_ < N - 1) {
      units_[length_++] = unit;
      units_[length_] = L'\0';
    }
    return *this;
  }
  fixed_text& put(const wchar_t* text, size_t limit = N) {
    for (size_t i = 0; i < limit && text[i]; ++i)
      put(text[i]);
    return *this;
  }
  // A name from outside, its control characters shown as "?".
  fixed_text& put_name(const wchar_t* name, size_t limit = N) {
    for (size_t i = 0; i < limit && name[i]; ++i)
      put(shown_in_name(name[i]));
    return *this;
  }
  fixed_text& put_repeated(wchar_t unit, size_t count) {
    for (size_t i = 0; i < count; ++i)
      put(unit);
    return *this;
  }
  // Plain decimal, no sign, no padding.
  fixed_text& put_decimal(uint32_t value) {
    wchar_t digits[10];
    int n = 0;
    do {
      digits[n++] = static_cast<wchar_t>(L'0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0)
      put(digits[--n]);
    return *this;
  }
  // Exactly `digits` hexadecimal digits (up to 8), with leading zeros.
  fixed_text& put_hex(uint32_t value, int digits, bool upper) {
    const wchar_t* const symbols = upper ? L"0123456789ABCDEF" : L"0123456789abcdef";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
      put(symbols[(value >> shift) & 0xF]);
    return *this;
  }

private:
  wchar_t units_[N] = {};
  size_t length_ = 0;
};
