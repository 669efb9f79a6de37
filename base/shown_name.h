#pragma once

// How a unit of a name from outside (a device or part name) is written: each control
// character, U+0001 to U+001F and U+007F, as "?", so that a name can neither break the line it
// stands in nor forge lines that scripts read.
constexpr wchar_t shown_in_name(wchar_t unit) {
  return unit < 0x20 || unit == 0x7F ? L'?' : unit;
}
