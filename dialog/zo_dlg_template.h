#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace zolib::dlg {

// The font block written into a DLGTEMPLATEEX in place of its own.
struct zo_template_font {
  uint16_t point_size = 0; // 0 keeps the template's own point size
  uint16_t weight = 0;
  uint8_t italic = 0;
  uint8_t charset = 0;
  // NUL-terminated; a name that fills all 32 units is cut to its first 31.
  wchar_t face[LF_FACESIZE] = {};
};

// Extra bytes a rewritten template may need beyond its resource: a longer face name (at most
// 31 units and the NUL) and the realignment of the items.
constexpr size_t template_growth = 256;

// Points for a font height in pixels at dpi (96 when dpi is 0), rounded to the nearest point:
// -11 at 96 DPI gives 8. A negative height is the character height, a positive one the cell
// height, taken as it is. Height 0 gives 0 (the template keeps its size); any other height at
// least 1 point.
uint16_t point_size_for_height(LONG height, UINT dpi);

// The font block for a LOGFONTW at dpi.
zo_template_font template_font_for(const LOGFONTW& font, UINT dpi);

// Copies the DLGTEMPLATEEX in src (size bytes; no menu, no class, DS_SETFONT) into dst
// (capacity bytes) with its font block replaced by font: the header and title unchanged, the
// new font block right after the title, the items unchanged from the first multiple of 4 after
// the new face name, the padding zero. Reads stay within src and writes within dst. Returns
// the bytes written, or 0 when src has no title or typeface ending within size, or dst is too
// small.
size_t rewrite_template_font(const uint8_t* src, size_t size, const zo_template_font& font,
                             uint8_t* dst, size_t capacity);

// The DPI of a window: GetDpiForWindow where the system has it, else 96 for any window. Null
// until the first load_dialog_template, which sets it for the life of the process.
extern UINT(WINAPI* get_dpi_for_window)(HWND window);
// SystemParametersInfoForDpi where the system has it, else null; set with get_dpi_for_window.
extern BOOL(WINAPI* system_parameters_info_for_dpi)(UINT action, UINT uint_param, void* value,
                                                    UINT flags, UINT dpi);

// Dialog template `id` of module with the system's message font, in a fixed, zero-filled block
// of global memory that the caller frees with GlobalFree. The font is read at 96 DPI where the
// system can scale it so, and its points taken at 96 DPI; else it is read as the process's DPI
// awareness gives it and taken at the DPI of owner (the desktop's when owner is null). When the
// system's metrics cannot be read the template is copied as it is, with its own font. Null when the
// resource cannot be found or loaded, the memory cannot be had, or the rewrite finds no title and
// typeface within the resource.
DLGTEMPLATE* load_dialog_template(HINSTANCE module, HWND owner, uint32_t id);

} // namespace zolib::dlg
