#pragma once

#include "front/command_state.h"

#include <cstddef>

// The rest of an argument: the next unit and how many remain before its terminator.
struct arg_cursor {
  const wchar_t* next;
  size_t remaining;

  bool at_end() const { return remaining == 0; }
  wchar_t peek() const { return *next; }
  void advance(size_t n = 1) {
    next += n;
    remaining -= n;
  }
};

// The lower-case form of an ASCII capital letter; any other unit unchanged. Selector and option
// letters are taken in either case through it.
constexpr wchar_t ascii_lower(wchar_t unit) {
  return unit >= L'A' && unit <= L'Z' ? static_cast<wchar_t>(unit - L'A' + L'a') : unit;
}

constexpr size_t device_name_units = 256;

// A quoted name runs to the next double quote that is not one of two (two inside the quotes
// stand for one), an unquoted one to a blank, "," ";" or a double quote; the end unit is
// consumed. Up to 255 units are kept, the rest consumed and dropped.
// False, with the buffer untouched, when the name is empty.
bool read_device_name(arg_cursor& cursor, wchar_t (&buffer)[device_name_units]);

// A program name read as a device name, except that an unquoted one also ends at "=" and that
// no end unit but a closing quote is consumed.
bool read_session_name(arg_cursor& cursor, wchar_t (&buffer)[device_name_units]);

// Every ASCII digit at the front, read whole; a number beyond 32 bits is the largest one.
uint32_t scan_digits(arg_cursor& cursor);

// An optional sign and every digit after it, held to the 32-bit signed range; without a digit,
// 0 and the sign left in place.
int32_t scan_signed_number(arg_cursor& cursor);

// A control command: device choice, settings, one control with value and mute suffix. The
// module holds the string table of the lines it prints.
uint32_t process_command(command_state& state, HINSTANCE module, const wchar_t* argument);
