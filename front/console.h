#pragma once

#include "front/command_state.h"

// The code page for the state's texts. A console takes UTF-16, written with WriteConsoleW, so
// that no character is lost to its code page: texts for it are converted to UTF-8 and back.
// A file or a pipe takes bytes in the console's output code page, as scripts read them.
uint32_t standard_output_code_page();

// Converts text to the state's code page into its console_text; valid until the next call.
// A failed conversion gives "".
const char* to_console_text(command_state& state, const wchar_t* text);

// Writes a converted page or message to standard output as it is. False when standard output
// fails (a full disk, a closed pipe).
bool write_page(const char* text);

// Writes n bytes to standard output exactly as they are; false as for write_page.
bool write_raw(const char* bytes, uint64_t n);

// Writes a converted message to standard error, for when standard output has failed; a
// console takes it as UTF-16.
void write_error(const char* text);

// "Device: <name>" and "Control: <name> : Volume = % 3d[ [Mute]]", each ending in CR LF, with
// the name's control characters shown as "?"; false as for write_page.
bool write_device_line(command_state& state, const wchar_t* name);
bool write_status_line(command_state& state, const wchar_t* name, int32_t volume, bool muted);
// The string-table line IDS_DEFAULT_LINE of module with the device's name in place of its
// "%s"; false as for write_page.
bool write_default_line(command_state& state, HINSTANCE module, const wchar_t* name);
// "Default for PROGRAM: DEVICE": the program's own device; a null device writes the marker of
// the system's default in its place.
bool write_own_device_line(command_state& state, HINSTANCE module, const wchar_t* program,
                           const wchar_t* device);
// The string-table line id of module with its "%s" slots filled by the pieces in turn, shown
// as names are; on standard output (false as for write_page), or on standard error as a line
// of its own.
bool write_filled_line(command_state& state, HINSTANCE module, uint32_t id,
                       const wchar_t* const* pieces, uint32_t count, bool to_error);

// The number as printf's "% 3d" gives it: a blank for the sign of a non-negative number,
// right-aligned in at least three characters. out holds at least 16 bytes.
void format_volume(int32_t volume, char* out);

// Puts standard output in binary mode, so that the CR LF of every line reaches it unchanged.
void use_binary_stdout();
