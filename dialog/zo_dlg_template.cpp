#include "dialog/zo_dlg_template.h"

#include "base/system_library.h"
#include "dialog/zo_wnd_sys.h"

#include <cstring>

namespace zolib::dlg {

UINT(WINAPI* get_dpi_for_window)(HWND window) = nullptr;
BOOL(WINAPI* system_parameters_info_for_dpi)(UINT, UINT, void*, UINT, UINT) = nullptr;

namespace {

constexpr size_t title_offset = 30;
constexpr size_t font_fields = 6; // pointsize, weight, italic, charset
constexpr size_t not_found = ~size_t{0};

// 504 bytes: the size that includes iPaddedBorderWidth.
static_assert(sizeof(NONCLIENTMETRICSW) == 504, "NONCLIENTMETRICSW without iPaddedBorderWidth");

UINT WINAPI dpi_96(HWND) {
  return 96;
}

constexpr size_t align4(size_t offset) {
  return (offset + 3) & ~size_t{3};
}

uint16_t read16(const uint8_t* bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

void write16(uint8_t* bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// Offset of the first 0x0000 unit at or after from whose two bytes lie within size.
size_t find_nul_unit(const uint8_t* bytes, size_t size, size_t from) {
  for (size_t offset = from; offset < size && size - offset >= 2; offset += 2) {
    if (read16(bytes, offset) == 0)
      return offset;
  }
  return not_found;
}

size_t face_length(const zo_template_font& font) {
  size_t n = 0;
  while (n < LF_FACESIZE - 1 && font.face[n] != L'\0')
    ++n;
  return n;
}

template <class F>
void take_export(zolib::wnd::zo_wnd_sys& services, HMODULE module, const char* name, F& slot) {
  if (FARPROC proc = services.get_proc_address(module, name))
    slot = function_cast<F>(proc);
}

void resolve_dpi_entry_points(zolib::wnd::zo_wnd_sys& services) {
  get_dpi_for_window = dpi_96;
  system_parameters_info_for_dpi = nullptr;
  HMODULE user32 = services.get_module_handle(L"user32.dll");
  if (!user32)
    return;
  take_export(services, user32, "GetDpiForWindow", get_dpi_for_window);
  take_export(services, user32, "SystemParametersInfoForDpi", system_parameters_info_for_dpi);
}

constexpr UINT font_dpi = 96;

} // namespace

uint16_t point_size_for_height(LONG height, UINT dpi) {
  if (dpi == 0)
    dpi = 96;
  if (height == 0)
    return 0;
  const int64_t pixels = height < 0 ? -static_cast<int64_t>(height) : height;
  const int64_t points = (pixels * 72 + dpi / 2) / dpi;
  if (points < 1)
    return 1;
  return points > 0x7FFF ? 0x7FFF : static_cast<uint16_t>(points);
}

zo_template_font template_font_for(const LOGFONTW& font, UINT dpi) {
  zo_template_font block;
  block.point_size = point_size_for_height(font.lfHeight, dpi);
  block.weight = static_cast<uint16_t>(font.lfWeight);
  block.italic = font.lfItalic;
  block.charset = font.lfCharSet;
  // The system's name need not end within its array: cut it at 31 units.
  std::memcpy(block.face, font.lfFaceName, sizeof block.face);
  block.face[LF_FACESIZE - 1] = L'\0';
  return block;
}

size_t rewrite_template_font(const uint8_t* src, size_t size, const zo_template_font& font,
                             uint8_t* dst, size_t capacity) {
  const size_t title_nul = find_nul_unit(src, size, title_offset);
  if (title_nul == not_found)
    return 0;
  const size_t head = title_nul + 2;
  if (size - head < font_fields)
    return 0;
  const size_t old_face_nul = find_nul_unit(src, size, head + font_fields);
  if (old_face_nul == not_found)
    return 0;
  const size_t src_items = align4(old_face_nul + 2);
  const size_t items = src_items < size ? size - src_items : 0;

  const size_t face_units = face_length(font);
  const size_t face_end = head + font_fields + (face_units + 1) * 2;
  const size_t dst_items = align4(face_end);
  const size_t written = items ? dst_items + items : face_end;
  if (written > capacity)
    return 0;

  std::memcpy(dst, src, head);
  write16(dst, head, font.point_size ? font.point_size : read16(src, head));
  write16(dst, head + 2, font.weight);
  dst[head + 4] = font.italic;
  dst[head + 5] = font.charset;
  for (size_t i = 0; i <= face_units; ++i)
    write16(dst, head + font_fields + i * 2, i < face_units ? font.face[i] : 0);
  if (items) {
    std::memset(dst + face_end, 0, dst_items - face_end);
    std::memcpy(dst + dst_items, src + src_items, items);
  }
  return written;
}

DLGTEMPLATE* load_dialog_template(HINSTANCE module, HWND owner, uint32_t id) {
  zolib::wnd::zo_wnd_sys& services = zolib::wnd::sys();
  if (!get_dpi_for_window)
    resolve_dpi_entry_points(services);

  // SystemParametersInfoW answers a per-monitor aware process in the system's DPI, which
  // need not be the window's: where the system can, read the font at 96 DPI and take its
  // points there, whatever the awareness and the monitor.
  NONCLIENTMETRICSW metrics;
  std::memset(&metrics, 0, sizeof metrics);
  metrics.cbSize = sizeof metrics;
  UINT dpi = font_dpi;
  bool have_metrics = system_parameters_info_for_dpi &&
                      system_parameters_info_for_dpi(SPI_GETNONCLIENTMETRICS, sizeof metrics,
                                                     &metrics, 0, font_dpi) != FALSE;
  if (!have_metrics) {
    std::memset(&metrics, 0, sizeof metrics);
    metrics.cbSize = sizeof metrics;
    // The size goes in both cbSize and uiParam, as the function's documentation asks.
    have_metrics = services.system_parameters_info(SPI_GETNONCLIENTMETRICS, sizeof metrics,
                                                   &metrics, 0) != FALSE;
    HWND window = owner ? owner : services.get_desktop_window();
    dpi = get_dpi_for_window(window);
  }
  const LOGFONTW message_font = metrics.lfMessageFont;

  HRSRC resource = services.find_resource(module, MAKEINTRESOURCEW(id), RT_DIALOG);
  if (!resource)
    return nullptr;
  const size_t size = services.sizeof_resource(module, resource);
  const uint8_t* src = static_cast<const uint8_t*>(services.load_resource(module, resource));
  if (!src || size == 0)
    return nullptr;

  const size_t capacity = size + template_growth;
  uint8_t* dst = static_cast<uint8_t*>(services.global_alloc(GMEM_ZEROINIT, capacity));
  if (!dst)
    return nullptr;
  if (!have_metrics) {
    // Unfilled metrics name no font: the template keeps the one it was stored with.
    std::memcpy(dst, src, size);
  } else if (rewrite_template_font(src, size, template_font_for(message_font, dpi), dst,
                                   capacity) == 0) {
    services.global_free(dst);
    return nullptr;
  }
  return reinterpret_cast<DLGTEMPLATE*>(dst);
}

} // namespace zolib::dlg
