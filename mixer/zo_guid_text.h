#pragma once

// Ids the program states itself, each written once as its registry text: the bytes are made
// from that text when compiling, so the text and the bytes cannot differ.

#include <windows.h>

#include <cstdint>

namespace zolib {

namespace detail {

// Not constexpr: a text that reaches it is no id, and the constant that reads it does not
// compile.
inline uint32_t not_a_guid_text() {
  return 0;
}

constexpr uint32_t hex_digit(char unit) {
  return unit >= '0' && unit <= '9'   ? static_cast<uint32_t>(unit - '0')
         : unit >= 'A' && unit <= 'F' ? static_cast<uint32_t>(unit - 'A' + 10)
         : unit >= 'a' && unit <= 'f' ? static_cast<uint32_t>(unit - 'a' + 10)
                                      : not_a_guid_text();
}

// The count hex digits of text from first on, as a number.
constexpr uint32_t hex_field(const char* text, int first, int count) {
  uint32_t value = 0;
  for (int i = first; i < first + count; ++i)
    value = value * 16u + hex_digit(text[i]);
  return value;
}

constexpr unsigned char hex_byte(const char* text, int first) {
  return static_cast<unsigned char>(hex_field(text, first, 2));
}

constexpr bool dashes_in_place(const char* text) {
  return text[8] == '-' && text[13] == '-' && text[18] == '-' && text[23] == '-';
}

} // namespace detail

// The GUID of a registry text without braces, such as "F8679F50-850A-41CF-9C72-430F290290C8".
constexpr GUID guid_from_text(const char (&text)[37]) {
  if (!detail::dashes_in_place(text))
    detail::not_a_guid_text();
  return {static_cast<unsigned long>(detail::hex_field(text, 0, 8)),
          static_cast<unsigned short>(detail::hex_field(text, 9, 4)),
          static_cast<unsigned short>(detail::hex_field(text, 14, 4)),
          {detail::hex_byte(text, 19), detail::hex_byte(text, 21), detail::hex_byte(text, 24),
           detail::hex_byte(text, 26), detail::hex_byte(text, 28), detail::hex_byte(text, 30),
           detail::hex_byte(text, 32), detail::hex_byte(text, 34)}};
}

} // namespace zolib

// Gives type, declared with MIDL_INTERFACE(text), the same id for GCC's __uuidof, which reads
// it from a declaration of its own; MSVC's __uuidof takes the text of MIDL_INTERFACE itself.
#ifdef __CRT_UUID_DECL
#define ZO_UUID_FROM_TEXT(type, text)                                                              \
  __CRT_UUID_DECL(type, zolib::guid_from_text(text).Data1, zolib::guid_from_text(text).Data2,      \
                  zolib::guid_from_text(text).Data3, zolib::guid_from_text(text).Data4[0],         \
                  zolib::guid_from_text(text).Data4[1], zolib::guid_from_text(text).Data4[2],      \
                  zolib::guid_from_text(text).Data4[3], zolib::guid_from_text(text).Data4[4],      \
                  zolib::guid_from_text(text).Data4[5], zolib::guid_from_text(text).Data4[6],      \
                  zolib::guid_from_text(text).Data4[7])
#else
#define ZO_UUID_FROM_TEXT(type, text)
#endif
