#include "front/command_line.h"

#include <cstddef>
#include <cwchar>

namespace {

bool is_blank(wchar_t c) {
  return c == L' ' || c == L'\t';
}

const wchar_t* skip_blanks(const wchar_t* p) {
  while (is_blank(*p))
    ++p;
  return p;
}

// Copies the program's path from p to out; returns where the arguments start.
const wchar_t* read_program(const wchar_t* p, wchar_t*& out) {
  if (*p == L'"') {
    for (++p; *p && *p != L'"'; ++p)
      *out++ = *p;
    return *p ? p + 1 : p;
  }
  for (; *p && !is_blank(*p); ++p)
    *out++ = *p;
  return p;
}

// The end of the argument at p as typed: the first blank outside quotes, or the line's end.
const wchar_t* typed_end(const wchar_t* p) {
  bool quoted = false;
  for (; *p && (quoted || !is_blank(*p)); ++p) {
    if (*p == L'"')
      quoted = !quoted;
  }
  return p;
}

// Whether the argument from p to end was quoted by the C runtime's rules.
bool runtime_quoted(const wchar_t* p, const wchar_t* end) {
  if (*p == L'"')
    return true;
  for (; p + 1 < end; ++p) {
    if (p[0] == L'\\' && p[1] == L'"')
      return true;
  }
  return false;
}

// Copies the argument at p to out by the C runtime's rules; returns where it ends.
const wchar_t* read_runtime_quoted(const wchar_t* p, wchar_t*& out) {
  bool quoted = false;
  while (*p && (quoted || !is_blank(*p))) {
    size_t backslashes = 0;
    while (p[backslashes] == L'\\')
      ++backslashes;
    if (p[backslashes] != L'"') {
      // Backslashes before anything but a quote are kept; the character after is read next.
      for (size_t i = 0; i < backslashes; ++i)
        *out++ = L'\\';
      p += backslashes;
      if (backslashes == 0)
        *out++ = *p++;
      continue;
    }
    for (size_t i = 0; i < backslashes / 2; ++i)
      *out++ = L'\\';
    p += backslashes;
    if (backslashes % 2 == 1) {
      *out++ = L'"';
      ++p;
    } else if (quoted && p[1] == L'"') {
      *out++ = L'"';
      p += 2;
    } else {
      quoted = !quoted;
      ++p;
    }
  }
  return p;
}

} // namespace

command_line_arguments::command_line_arguments(const wchar_t* line) {
  if (!line)
    line = L"";
  // No argument is longer than the text it came from, and each text's terminator takes the
  // place of the blank or the quotes after it, or of the line's own end: the line's length and
  // one more hold them all, and no line holds more arguments than half its length and one.
  // A process's command line is at most 32,767 units long: a longer text is read up to there.
  constexpr size_t longest_line = 32767;
  size_t length = 0;
  while (length < longest_line && line[length])
    ++length;
  std::unique_ptr<wchar_t[]> cut;
  if (line[length]) {
    cut.reset(new wchar_t[longest_line + 1]);
    std::wmemcpy(cut.get(), line, longest_line);
    cut[longest_line] = L'\0';
    line = cut.get();
  }
  text_.reset(new wchar_t[length + 1]);
  values_.reset(new const wchar_t*[length / 2 + 3]);

  wchar_t* out = text_.get();
  values_[count_++] = out;
  const wchar_t* p = read_program(line, out);
  *out++ = L'\0';
  for (p = skip_blanks(p); *p; p = skip_blanks(p)) {
    values_[count_++] = out;
    const wchar_t* end = typed_end(p);
    if (runtime_quoted(p, end)) {
      p = read_runtime_quoted(p, out);
    } else {
      while (p < end)
        *out++ = *p++;
    }
    *out++ = L'\0';
  }
  values_[count_] = nullptr;
}
