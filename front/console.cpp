#include "front/console.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>

namespace {

// A process started without standard output has nowhere to write: that is no failure.
bool has_standard_output() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  return output != nullptr && output != INVALID_HANDLE_VALUE;
}

bool write_bytes(const char* bytes, size_t n) {
  return n == 0 || std::fwrite(bytes, 1, n, stdout) == n || !has_standard_output();
}

bool write_text(const char* text) {
  return write_bytes(text, std::strlen(text));
}

// The CRT buffers standard output: a full disk or a closed pipe may show only here.
bool flush_output() {
  return std::fflush(stdout) == 0 || !has_standard_output();
}

// A name converted for a status line, its control characters shown as "?".
const char* console_name(command_state& state, const wchar_t* name) {
  wide_text shown;
  shown.append_name(name);
  return to_console_text(state, shown.text());
}

} // namespace

const char* to_console_text(command_state& state, const wchar_t* text) {
  narrow_text& out = state.console_text;
  const int n = WideCharToMultiByte(state.code_page, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) {
    out.clear();
    return out.text();
  }
  const uint64_t needed = static_cast<uint64_t>(n);
  // Byte `needed` takes one more terminator: a capacity of exactly `needed` is too small.
  if (out.capacity() < needed + 1)
    out.reserve(needed + 1);
  out.set_length(needed);
  out.data()[needed] = '\0';
  if (WideCharToMultiByte(state.code_page, 0, text, -1, out.data(), n, nullptr, nullptr) <= 0) {
    out.clear();
    return out.text();
  }
  return out.text();
}

bool write_page(const char* text) {
  // Driver-given names may hold "%s" or "%n": the text is never a format.
  return write_text(text) && flush_output();
}

void write_error(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

bool write_raw(const char* bytes, uint64_t n) {
  return write_bytes(bytes, static_cast<size_t>(n)) && flush_output();
}

void format_volume(int32_t volume, char* out) {
  char digits[12];
  int n = 0;
  uint32_t magnitude =
      volume < 0 ? 0u - static_cast<uint32_t>(volume) : static_cast<uint32_t>(volume);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  digits[n++] = volume < 0 ? '-' : ' ';
  int i = 0;
  for (int pad = 3 - n; pad > 0; --pad)
    out[i++] = ' ';
  while (n > 0)
    out[i++] = digits[--n];
  out[i] = '\0';
}

bool write_device_line(command_state& state, const wchar_t* name) {
  return write_text("Device: ") && write_text(console_name(state, name)) && write_text("\r\n") &&
         flush_output();
}

bool write_status_line(command_state& state, const wchar_t* name, int32_t volume, bool muted) {
  char number[16];
  format_volume(volume, number);
  return write_text("Control: ") && write_text(console_name(state, name)) &&
         write_text(" : Volume = ") && write_text(number) && (!muted || write_text(" [Mute]")) &&
         write_text("\r\n") && flush_output();
}

void use_binary_stdout() {
  _setmode(_fileno(stdout), _O_BINARY);
}
