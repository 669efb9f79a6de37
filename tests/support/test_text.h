#pragma once

// Texts for the tests and the doubles: UTF-16 to and from the bytes of a code page, an ASCII
// form for logs and ledgers, copies for callers that free what they get with CoTaskMemFree,
// and the count of lines in an output.

#include <windows.h>
#include <objbase.h>

#include <cwchar>
#include <string>

// The bytes of text in code page cp; a character the page lacks becomes the conversion's
// stand-in ("?" for the ANSI code pages).
inline std::string to_code_page(UINT cp, const std::wstring& text) {
  const int n = text.empty()
                    ? 0
                    : WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()),
                                          nullptr, 0, nullptr, nullptr);
  if (n <= 0)
    return std::string();
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), &bytes[0], n, nullptr,
                      nullptr);
  return bytes;
}

// The text of bytes in code page cp.
inline std::wstring from_code_page(UINT cp, const std::string& bytes) {
  const int n = bytes.empty() ? 0
                              : MultiByteToWideChar(cp, 0, bytes.data(),
                                                    static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0)
    return std::wstring();
  std::wstring text(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], n);
  return text;
}

inline std::string utf8(const std::wstring& text) {
  return to_code_page(CP_UTF8, text);
}

inline std::wstring from_utf8(const std::string& bytes) {
  return from_code_page(CP_UTF8, bytes);
}

// The bytes of text in code page cp (not UTF-8), without best-fit stand-ins; empty when some
// character has no exact form there.
inline std::string exactly_in_code_page(UINT cp, const std::wstring& text) {
  BOOL lossy = FALSE;
  const int n = WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, text.data(),
                                    static_cast<int>(text.size()), nullptr, 0, nullptr, &lossy);
  if (n <= 0 || lossy)
    return std::string();
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                      &bytes[0], n, nullptr, &lossy);
  return lossy ? std::string() : bytes;
}

// A name as quarn's pages print it into a pipe or a file: each control character as "?", in the
// ANSI code page.
inline std::string printed_name(std::wstring name) {
  for (wchar_t& unit : name)
    if (unit < 0x20 || unit == 0x7F)
      unit = L'?';
  return to_code_page(CP_ACP, name);
}

// ASCII as it is and "?" for each unit beyond.
inline std::string ascii(const std::wstring& text) {
  std::string out;
  for (wchar_t unit : text)
    out += unit < 0x80 ? static_cast<char>(unit) : '?';
  return out;
}

// The same for a terminated text; null reads as empty.
inline std::string ascii(const wchar_t* text) {
  return text ? ascii(std::wstring(text)) : std::string();
}

// A copy for a caller that frees it with CoTaskMemFree or PropVariantClear, as it frees what
// the platform gives; null when out of memory.
inline wchar_t* co_task_copy(const std::wstring& text) {
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy)
    std::wmemcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Gives a copy of text through out, as a platform method does; E_OUTOFMEMORY leaves out alone.
inline HRESULT give_co_task_copy(const std::wstring& text, LPWSTR* out) {
  wchar_t* copy = co_task_copy(text);
  if (!copy)
    return E_OUTOFMEMORY;
  *out = copy;
  return S_OK;
}

// The lines of an output: its line ends.
inline int lines_in(const std::string& text) {
  int n = 0;
  for (const char unit : text)
    n += unit == '\n' ? 1 : 0;
  return n;
}
