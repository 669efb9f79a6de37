#include "front/console.h"

#include "front/console_services.h"
#include "resources/resource_ids.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>
#include <memory>

namespace {

// Whether a standard handle is one: not null, not INVALID_HANDLE_VALUE, and an open handle of
// this process. A program of the Windows subsystem may be handed the values of a console's
// handles that it does not have.
bool is_handle(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
    return false;
  SetLastError(NO_ERROR);
  return console_sys().get_file_type(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

// The console that a standard handle is, or null for a file, a pipe or no handle.
HANDLE console_of(DWORD which) {
  console_services& services = console_sys();
  const HANDLE handle = services.get_std_handle(which);
  DWORD mode = 0;
  if (!is_handle(handle) || !services.get_console_mode(handle, &mode))
    return nullptr;
  return handle;
}

// The most that one WriteConsoleW gets: older consoles refuse large writes.
constexpr size_t console_piece = 8192;

// UTF-16 text to a console, in pieces that keep surrogate pairs whole; false when the console
// takes nothing.
bool write_console_text(HANDLE console, const wchar_t* text, size_t units) {
  while (units > 0) {
    size_t piece = units < console_piece ? units : console_piece;
    if (piece < units && IS_HIGH_SURROGATE(text[piece - 1]))
      --piece;
    DWORD written = 0;
    if (!console_sys().write_console(console, text, static_cast<DWORD>(piece), &written) ||
        written == 0 || written > piece)
      return false;
    text += written;
    units -= written;
  }
  return true;
}

// Text in code page cp to a console, as UTF-16.
bool write_console_bytes(HANDLE console, UINT cp, const char* bytes, size_t n) {
  if (n == 0)
    return true;
  if (n > 0x7FFFFFFF)
    return false;
  const int length = static_cast<int>(n);
  const int units = MultiByteToWideChar(cp, 0, bytes, length, nullptr, 0);
  if (units <= 0)
    return false;
  const std::unique_ptr<wchar_t[]> text(new wchar_t[static_cast<size_t>(units)]);
  if (MultiByteToWideChar(cp, 0, bytes, length, text.get(), units) != units)
    return false;
  return write_console_text(console, text.get(), static_cast<size_t>(units));
}

// Where one page or line goes: the console that standard output is, or else the CRT's byte
// stream. A process started without standard output (as quarnw.exe from a shortcut) has
// nowhere to write, and that is no failure: nothing goes to the CRT then, so that a big page
// fares as a short one.
struct output_sink {
  bool nowhere = !is_handle(console_sys().get_std_handle(STD_OUTPUT_HANDLE));
  HANDLE console = console_of(STD_OUTPUT_HANDLE);
};

bool write_bytes(const output_sink& out, const char* bytes, size_t n) {
  if (out.nowhere)
    return true;
  if (out.console)
    return write_console_bytes(out.console, CP_UTF8, bytes, n);
  return n == 0 || std::fwrite(bytes, 1, n, stdout) == n;
}

bool write_text(const output_sink& out, const char* text) {
  return write_bytes(out, text, std::strlen(text));
}

// The CRT buffers standard output: a full disk or a closed pipe may show only here.
bool flush_output(const output_sink& out) {
  return out.nowhere || std::fflush(stdout) == 0;
}

// A name converted for a status line, its control characters shown as "?".
const char* console_name(command_state& state, const wchar_t* name) {
  wide_text shown;
  shown.append_name(name);
  return to_console_text(state, shown.text());
}

} // namespace

uint32_t standard_output_code_page() {
  return console_of(STD_OUTPUT_HANDLE) ? CP_UTF8 : console_sys().get_console_output_cp();
}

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
  const output_sink out;
  // Driver-given names may hold "%s" or "%n": the text is never a format.
  return write_text(out, text) && flush_output(out);
}

void write_error(const char* text) {
  const UINT cp = standard_output_code_page();
  if (const HANDLE console = console_of(STD_ERROR_HANDLE)) {
    write_console_bytes(console, cp, text, std::strlen(text));
    return;
  }
  // Texts for a console on standard output are UTF-8; a file takes the console's code page.
  const UINT file_cp = console_sys().get_console_output_cp();
  if (cp == CP_UTF8 && file_cp != CP_UTF8) {
    // A conversion that fails at either step leaves the text as it is.
    const int units = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    const std::unique_ptr<wchar_t[]> wide(units > 0 ? new wchar_t[static_cast<size_t>(units)]
                                                    : nullptr);
    if (wide && MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.get(), units) == units) {
      const int n = WideCharToMultiByte(file_cp, 0, wide.get(), -1, nullptr, 0, nullptr, nullptr);
      const std::unique_ptr<char[]> bytes(n > 0 ? new char[static_cast<size_t>(n)] : nullptr);
      if (bytes &&
          WideCharToMultiByte(file_cp, 0, wide.get(), -1, bytes.get(), n, nullptr, nullptr) == n) {
        std::fputs(bytes.get(), stderr);
        std::fflush(stderr);
        return;
      }
    }
  }
  std::fputs(text, stderr);
  std::fflush(stderr);
}

bool write_raw(const char* bytes, uint64_t n) {
  // A console takes the UTF-8 bytes as UTF-16, so the text stays whole there too.
  const output_sink out;
  return write_bytes(out, bytes, static_cast<size_t>(n)) && flush_output(out);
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
  const output_sink out;
  return write_text(out, "Device: ") && write_text(out, console_name(state, name)) &&
         write_text(out, "\r\n") && flush_output(out);
}

bool write_status_line(command_state& state, const wchar_t* name, int32_t volume, bool muted) {
  const output_sink out;
  char number[16];
  format_volume(volume, number);
  return write_text(out, "Control: ") && write_text(out, console_name(state, name)) &&
         write_text(out, " : Volume = ") && write_text(out, number) &&
         (!muted || write_text(out, " [Mute]")) && write_text(out, "\r\n") && flush_output(out);
}

bool write_filled_line(command_state& state, HINSTANCE module, uint32_t id,
                       const wchar_t* const* pieces, uint32_t count, bool to_error) {
  wide_text pattern;
  pattern.load_string(module, id);
  // The pieces go in by substitution, never through a format, and the line is written as it
  // stands: a "%" in a name stays what it is.
  wide_text line;
  uint32_t used = 0;
  for (const wchar_t* p = pattern.text(); *p; ++p) {
    if (p[0] == L'%' && p[1] == L's' && used < count) {
      line.append_name(pieces[used++]);
      ++p;
      continue;
    }
    const wchar_t unit[2] = {*p, L'\0'};
    line.append(unit);
  }
  if (!to_error)
    return write_page(to_console_text(state, line.text()));
  // Standard error is in text mode: its line end becomes CR LF in a file.
  line.append(L"\n");
  write_error(to_console_text(state, line.text()));
  return true;
}

bool write_default_line(command_state& state, HINSTANCE module, const wchar_t* name) {
  return write_filled_line(state, module, IDS_DEFAULT_LINE, &name, 1, false);
}

bool write_own_device_line(command_state& state, HINSTANCE module, const wchar_t* program,
                           const wchar_t* device) {
  wide_text marker;
  if (!device)
    marker.load_string(module, IDS_OWN_DEVICE_DEFAULT);
  const wchar_t* const pieces[] = {program, device ? device : marker.text()};
  return write_filled_line(state, module, IDS_OWN_DEVICE_LINE, pieces, 2, false);
}

void use_binary_stdout() {
  // Without standard output the CRT has no descriptor for it, and _setmode would take that
  // for an invalid parameter.
  const int descriptor = _fileno(stdout);
  if (descriptor >= 0)
    _setmode(descriptor, _O_BINARY);
}
