#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace zolib::wnd {

// Whether ordinal is an unnamed export of the module image at image (size bytes readable): it
// names a function, and no named export of the image has that function's address. An ordinal
// that shares its address with a name is that named function, not the undocumented one looked
// for (Wine's uxtheme.dll has IsThemePartDefined at 104). False for an image whose headers or
// export directory do not lie within size, and for an ordinal it does not export.
bool ordinal_is_unnamed(const uint8_t* image, size_t size, uint16_t ordinal);

// The same for a loaded module, whose image size its own headers give.
bool module_ordinal_is_unnamed(HMODULE module, uint16_t ordinal);

} // namespace zolib::wnd
