#include "fake_window_system.h"

#include "tests/support/test_text.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace fakes {

namespace {

template <class F> FARPROC as_proc(F function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

std::string pointer_text(const void* p) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%p", p);
  return buffer;
}

bool WINAPI exported_permit_dark_mode(HWND window, bool permit) {
  fake_window_system* fake = fake_window_system::active;
  fake->enter("uxtheme#133");
  fake->permit_calls.emplace_back(window, permit);
  return true;
}

HRESULT WINAPI exported_set_window_theme(HWND window, const wchar_t* name, const wchar_t* ids) {
  fake_window_system* fake = fake_window_system::active;
  fake->enter("SetWindowTheme", name ? ascii(name) : "null");
  fake->theme_calls.push_back({window, name != nullptr, name ? name : L"", ids != nullptr});
  return S_OK;
}

HRESULT WINAPI exported_dwm_set_window_attribute(HWND window, DWORD attribute, const void* value,
                                                 DWORD size) {
  fake_window_system* fake = fake_window_system::active;
  fake->enter("DwmSetWindowAttribute", std::to_string(attribute));
  BOOL flag = -1;
  if (value && size == sizeof flag)
    std::memcpy(&flag, value, sizeof flag);
  fake->attribute_calls.push_back({window, attribute, flag, size});
  return fake->dwm_attributes.count(attribute) ? S_OK : E_INVALIDARG;
}

bool WINAPI exported_allow_dark_mode_for_app(int allow) {
  fake_window_system::active->enter("uxtheme#135", std::to_string(allow));
  return true;
}

void WINAPI exported_refresh_color_policy() {
  fake_window_system::active->enter("uxtheme#104");
}

LONG WINAPI exported_rtl_get_version(RTL_OSVERSIONINFOW* info) {
  fake_window_system* fake = fake_window_system::active;
  fake->enter("RtlGetVersion");
  if (!info || info->dwOSVersionInfoSize < sizeof(RTL_OSVERSIONINFOW))
    return static_cast<LONG>(0xC000000D); // STATUS_INVALID_PARAMETER
  info->dwMajorVersion = 10;
  info->dwMinorVersion = 0;
  info->dwBuildNumber = fake->build;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  return 0;
}

UINT WINAPI exported_get_dpi_for_window(HWND window) {
  fake_window_system* fake = fake_window_system::active;
  fake->enter("GetDpiForWindow");
  fake->dpi_windows.push_back(window);
  return fake->dpi;
}

BOOL WINAPI exported_system_parameters_info_for_dpi(UINT action, UINT uint_param, void* value,
                                                    UINT flags, UINT dpi) {
  fake_window_system* fake = fake_window_system::active;
  if (fake->enter("SystemParametersInfoForDpi",
                  std::to_string(action) + "," + std::to_string(uint_param) + "," +
                      std::to_string(flags) + "," + std::to_string(dpi)))
    return FALSE;
  if (action != SPI_GETNONCLIENTMETRICS || !value || dpi == 0)
    return FALSE;
  NONCLIENTMETRICSW* metrics = static_cast<NONCLIENTMETRICSW*>(value);
  fake->metrics_size_seen = metrics->cbSize;
  if (metrics->cbSize != sizeof(NONCLIENTMETRICSW))
    return FALSE;
  metrics->lfMessageFont = fake->message_font;
  metrics->lfMessageFont.lfHeight = MulDiv(fake->message_font.lfHeight, static_cast<int>(dpi),
                                           static_cast<int>(fake->system_dpi));
  return TRUE;
}

std::string export_key(const char* name_or_ordinal) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(name_or_ordinal);
  if (value >> 16 == 0)
    return "#" + std::to_string(value);
  return name_or_ordinal;
}

} // namespace

fake_window_system* fake_window_system::active = nullptr;

fake_window_system::fake_window_system()
    : uxtheme_image(
          1, 140,
          {{104, 0x1680, ""}, {133, 0x1850, ""}, {135, 0x1870, ""}, {2, 0x1020, "SetWindowTheme"}}),
      previous(zolib::wnd::use_sys(this)), previous_active(active) {
  active = this;
  system_libraries[L"uxtheme.dll"] = uxtheme;
  system_libraries[L"dwmapi.dll"] = dwmapi;
  loaded_modules[L"user32.dll"] = user32;
  loaded_modules[L"ntdll.dll"] = ntdll;
  exports[{ntdll, "RtlGetVersion"}] = as_proc(exported_rtl_get_version);
  exports[{uxtheme, "#133"}] = as_proc(exported_permit_dark_mode);
  // 135 takes a bool on build 17763 and a mode from 18362: either arrives as an int.
  exports[{uxtheme, "#135"}] = as_proc(exported_allow_dark_mode_for_app);
  exports[{uxtheme, "#104"}] = as_proc(exported_refresh_color_policy);
  exports[{uxtheme, "SetWindowTheme"}] = as_proc(exported_set_window_theme);
  exports[{dwmapi, "DwmSetWindowAttribute"}] = as_proc(exported_dwm_set_window_attribute);
  exports[{user32, "GetDpiForWindow"}] = as_proc(exported_get_dpi_for_window);
  exports[{user32, "SystemParametersInfoForDpi"}] =
      as_proc(exported_system_parameters_info_for_dpi);
  message_font.lfHeight = -11;
  message_font.lfWeight = FW_NORMAL;
  message_font.lfCharSet = DEFAULT_CHARSET;
  std::wcscpy(message_font.lfFaceName, L"Tahoma");
}

fake_window_system::~fake_window_system() {
  for (HGLOBAL block : live_blocks)
    GlobalFree(block);
  zolib::wnd::use_sys(previous);
  active = previous_active;
}

std::size_t fake_window_system::count(const char* name) const {
  std::size_t n = 0;
  const std::string prefix = std::string(name) + "(";
  for (const std::string& call : calls) {
    if (call == name || call.compare(0, prefix.size(), prefix) == 0)
      ++n;
  }
  return n;
}

bool fake_window_system::enter(const char* name, const std::string& arguments) {
  calls.push_back(arguments.empty() ? name : std::string(name) + "(" + arguments + ")");
  return failing.count(name) != 0;
}

INT_PTR fake_window_system::send(DLGPROC procedure, UINT message, WPARAM wparam, LPARAM lparam) {
  return procedure(dialog_window, message, wparam, lparam);
}

HMODULE fake_window_system::get_module_handle(const wchar_t* name) {
  if (enter("GetModuleHandleW", ascii(name)))
    return nullptr;
  auto found_module = loaded_modules.find(name ? name : L"");
  return found_module == loaded_modules.end() ? nullptr : found_module->second;
}

HMODULE fake_window_system::load_system_library(const wchar_t* name) {
  if (enter("LoadLibraryExW", ascii(name)))
    return nullptr;
  auto library = system_libraries.find(name);
  if (library == system_libraries.end())
    return nullptr;
  ++references[library->second];
  return library->second;
}

FARPROC fake_window_system::get_proc_address(HMODULE module, const char* name_or_ordinal) {
  const std::string key = export_key(name_or_ordinal);
  if (enter("GetProcAddress", key))
    return nullptr;
  auto entry = exports.find({module, key});
  return entry == exports.end() ? nullptr : entry->second;
}

BOOL fake_window_system::free_library(HMODULE module) {
  if (enter("FreeLibrary", pointer_text(module)))
    return FALSE;
  --references[module];
  return TRUE;
}

HRSRC fake_window_system::find_resource(HMODULE module, const wchar_t* name, const wchar_t* type) {
  const uintptr_t id = reinterpret_cast<uintptr_t>(name);
  if (enter("FindResourceW", std::to_string(id)))
    return nullptr;
  if (module != resource_module || type != RT_DIALOG || id >> 16 != 0 ||
      dialogs.count(static_cast<uint32_t>(id)) == 0)
    return nullptr;
  HRSRC resource = reinterpret_cast<HRSRC>(0x900000 + id);
  found[resource] = static_cast<uint32_t>(id);
  return resource;
}

DWORD fake_window_system::sizeof_resource(HMODULE, HRSRC resource) {
  if (enter("SizeofResource"))
    return 0;
  if (override_size)
    return resource_size;
  auto entry = found.find(resource);
  return entry == found.end() ? 0 : static_cast<DWORD>(dialogs[entry->second].size());
}

HGLOBAL fake_window_system::load_resource(HMODULE, HRSRC resource) {
  if (enter("LoadResource"))
    return nullptr;
  auto entry = found.find(resource);
  return entry == found.end() ? nullptr : dialogs[entry->second].data();
}

HGLOBAL fake_window_system::global_alloc(UINT flags, SIZE_T bytes) {
  if (enter("GlobalAlloc", std::to_string(flags) + "," + std::to_string(bytes)))
    return nullptr;
  allocations.emplace_back(flags, bytes);
  HGLOBAL block = GlobalAlloc(flags, bytes);
  if (block)
    live_blocks.insert(block);
  return block;
}

HGLOBAL fake_window_system::global_free(HGLOBAL block) {
  if (enter("GlobalFree"))
    return block;
  if (live_blocks.erase(block) == 0)
    return block; // not one of ours: what a double free would be
  return GlobalFree(block);
}

BOOL fake_window_system::system_parameters_info(UINT action, UINT uint_param, void* value, UINT) {
  if (enter("SystemParametersInfoW", std::to_string(action)))
    return FALSE;
  if (action == SPI_GETHIGHCONTRAST && value) {
    HIGHCONTRASTW* contrast = static_cast<HIGHCONTRASTW*>(value);
    if (contrast->cbSize != sizeof(HIGHCONTRASTW) || uint_param != sizeof(HIGHCONTRASTW))
      return FALSE;
    contrast->dwFlags = HCF_AVAILABLE | (high_contrast ? HCF_HIGHCONTRASTON : 0);
    contrast->lpszDefaultScheme = nullptr;
    return TRUE;
  }
  if (action != SPI_GETNONCLIENTMETRICS || !value)
    return FALSE;
  NONCLIENTMETRICSW* metrics = static_cast<NONCLIENTMETRICSW*>(value);
  metrics_size_seen = metrics->cbSize;
  metrics_param_seen = uint_param;
  // The documentation asks for the structure's size in uiParam as well as in cbSize.
  if (metrics->cbSize != sizeof(NONCLIENTMETRICSW) || uint_param != sizeof(NONCLIENTMETRICSW))
    return FALSE;
  metrics->lfMessageFont = message_font;
  return TRUE;
}

HWND fake_window_system::get_desktop_window() {
  enter("GetDesktopWindow");
  return desktop;
}

INT_PTR fake_window_system::dialog_box_indirect_param(HINSTANCE instance, const DLGTEMPLATE* dialog,
                                                      HWND owner, DLGPROC procedure, LPARAM init) {
  if (enter("DialogBoxIndirectParamW"))
    return -1;
  dialog_run run{instance, dialog, {}, owner, procedure, init};
  if (dialog) {
    // The title and the face end within the first bytes of any template worth running.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(dialog);
    run.template_bytes.assign(bytes, bytes + 128);
  }
  runs.push_back(run);
  ended = false;
  send(procedure, WM_INITDIALOG, 0, init);
  for (auto& step : steps) {
    if (ended)
      break;
    step(*this, procedure);
  }
  return ended ? end_result : 0;
}

BOOL fake_window_system::end_dialog(HWND dialog, INT_PTR result) {
  if (enter("EndDialog", std::to_string(result)))
    return FALSE;
  end_calls.emplace_back(dialog, result);
  ended = true;
  end_result = result;
  return TRUE;
}

LRESULT fake_window_system::send_dlg_item_message(HWND dialog, int id, UINT message, WPARAM wparam,
                                                  LPARAM lparam) {
  const char* name = message == WM_SETTEXT       ? "WM_SETTEXT"
                     : message == LB_ADDSTRING   ? "LB_ADDSTRING"
                     : message == LB_SETITEMDATA ? "LB_SETITEMDATA"
                     : message == LB_SETCURSEL   ? "LB_SETCURSEL"
                     : message == LB_GETCURSEL   ? "LB_GETCURSEL"
                     : message == LB_GETITEMDATA ? "LB_GETITEMDATA"
                                                 : "message";
  if (enter("SendDlgItemMessageW", std::to_string(id) + "," + name) || dialog != dialog_window)
    return 0;
  list_box& list = lists[id];
  const int index = static_cast<int>(wparam);
  const bool valid = index >= 0 && index < static_cast<int>(list.items.size());
  switch (message) {
  case WM_SETTEXT:
    texts[id] = lparam ? reinterpret_cast<const wchar_t*>(lparam) : L"";
    ++set_text_counts[id];
    return TRUE;
  case LB_ADDSTRING:
    list.items.push_back({reinterpret_cast<const wchar_t*>(lparam), 0});
    return static_cast<LRESULT>(list.items.size() - 1);
  case LB_SETITEMDATA:
    if (!valid)
      return LB_ERR;
    list.items[index].data = lparam;
    return TRUE;
  case LB_SETCURSEL:
    list.selected = valid ? index : LB_ERR;
    return valid ? index : LB_ERR;
  case LB_GETCURSEL:
    return list.selected;
  case LB_GETITEMDATA:
    return valid ? list.items[index].data : LB_ERR;
  default:
    return 0;
  }
}

BOOL fake_window_system::enum_child_windows(HWND parent, WNDENUMPROC procedure, LPARAM lparam) {
  if (enter("EnumChildWindows"))
    return FALSE;
  if (parent != dialog_window) {
    const auto found = descendants.find(parent);
    if (found == descendants.end())
      return FALSE;
    for (const HWND window : found->second) {
      visited.push_back(window);
      if (!procedure(window, lparam))
        break;
    }
    return TRUE;
  }
  for (const auto& child : children) {
    visited.push_back(child.first);
    if (!procedure(child.first, lparam))
      break;
  }
  return TRUE;
}

int fake_window_system::get_class_name(HWND window, wchar_t* name, int capacity) {
  if (enter("GetClassNameW") || capacity <= 0)
    return 0;
  for (const auto& child : children) {
    if (child.first != window)
      continue;
    const int n = static_cast<int>(child.second.size()) < capacity - 1
                      ? static_cast<int>(child.second.size())
                      : capacity - 1;
    std::wmemcpy(name, child.second.c_str(), n);
    name[n] = L'\0';
    return n;
  }
  return 0;
}

HWND fake_window_system::get_dlg_item(HWND dialog, int id) {
  if (enter("GetDlgItem", std::to_string(id)) || dialog != dialog_window)
    return nullptr;
  auto item = dlg_items.find(id);
  return item == dlg_items.end() ? nullptr : item->second;
}

HWND fake_window_system::get_foreground_window() {
  if (enter("GetForegroundWindow"))
    return nullptr;
  return foreground;
}

// As the platform: the thread's id (here the process's too) for a window, 0 for none.
DWORD fake_window_system::get_window_thread_process_id(HWND window, DWORD* process_id) {
  const auto found = window_processes.find(window);
  if (enter("GetWindowThreadProcessId") || found == window_processes.end())
    return 0;
  if (process_id)
    *process_id = found->second;
  return found->second;
}

BOOL fake_window_system::get_window_rect(HWND window, RECT* rect) {
  if (enter("GetWindowRect") || !rect)
    return FALSE;
  auto place = window_rects.find(window);
  if (place == window_rects.end())
    return FALSE;
  *rect = place->second;
  return TRUE;
}

BOOL fake_window_system::screen_to_client(HWND window, POINT* point) {
  if (enter("ScreenToClient") || window != dialog_window || !point)
    return FALSE;
  point->x -= client_origin.x;
  point->y -= client_origin.y;
  return TRUE;
}

BOOL fake_window_system::set_window_pos(HWND window, HWND insert_after, int x, int y, int cx,
                                        int cy, UINT flags) {
  if (enter("SetWindowPos") || window_rects.count(window) == 0)
    return FALSE;
  position_calls.push_back({window, insert_after, x, y, cx, cy, flags});
  RECT& place = window_rects[window];
  if (window == dialog_window) {
    // The client area keeps its place within the window, the controls theirs in it.
    const LONG dx = x - place.left;
    const LONG dy = y - place.top;
    client_origin.x += dx;
    client_origin.y += dy;
    place = {x, y, x + cx, y + cy};
    for (auto& [other, rect] : window_rects) {
      if (other == dialog_window)
        continue;
      rect.left += dx;
      rect.right += dx;
      rect.top += dy;
      rect.bottom += dy;
    }
  } else {
    place = {client_origin.x + x, client_origin.y + y, client_origin.x + x + cx,
             client_origin.y + y + cy};
  }
  return TRUE;
}

HMONITOR fake_window_system::monitor_from_window(HWND window, DWORD flags) {
  if (enter("MonitorFromWindow"))
    return nullptr;
  monitor_calls.emplace_back(window, flags);
  return monitor;
}

BOOL fake_window_system::get_monitor_info(HMONITOR of, MONITORINFO* info) {
  if (enter("GetMonitorInfoW") || of != monitor || !info)
    return FALSE;
  monitor_info_size_seen = info->cbSize;
  if (info->cbSize != sizeof(MONITORINFO))
    return FALSE;
  info->rcMonitor = monitor_area;
  info->rcWork = work_area;
  info->dwFlags = MONITORINFOF_PRIMARY;
  return TRUE;
}

HBRUSH fake_window_system::create_solid_brush(COLORREF colour) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%06lX", static_cast<unsigned long>(colour));
  if (enter("CreateSolidBrush", buffer))
    return nullptr;
  HBRUSH brush = reinterpret_cast<HBRUSH>(0x500000 + 0x10 * next_brush++);
  brushes[brush] = colour;
  return brush;
}

BOOL fake_window_system::delete_object(HGDIOBJ object) {
  if (enter("DeleteObject"))
    return FALSE;
  deleted.insert(object);
  return TRUE;
}

int fake_window_system::set_bk_mode(HDC dc, int mode) {
  if (enter("SetBkMode"))
    return 0;
  auto old = bk_modes.find(dc);
  const int previous_mode = old == bk_modes.end() ? OPAQUE : old->second;
  bk_modes[dc] = mode;
  return previous_mode;
}

COLORREF fake_window_system::set_text_color(HDC dc, COLORREF colour) {
  if (enter("SetTextColor"))
    return CLR_INVALID;
  auto old = text_colours.find(dc);
  const COLORREF previous_colour = old == text_colours.end() ? 0 : old->second;
  text_colours[dc] = colour;
  return previous_colour;
}

COLORREF fake_window_system::set_bk_color(HDC dc, COLORREF colour) {
  if (enter("SetBkColor"))
    return CLR_INVALID;
  auto old = bk_colours.find(dc);
  const COLORREF previous_colour = old == bk_colours.end() ? 0xFFFFFF : old->second;
  bk_colours[dc] = colour;
  return previous_colour;
}

LSTATUS fake_window_system::reg_get_value(HKEY key, const wchar_t* sub_key, const wchar_t* value,
                                          DWORD flags, DWORD* type, void* data, DWORD* size) {
  registry_calls.push_back({key, sub_key ? sub_key : L"", value ? value : L"", flags,
                            type != nullptr, size ? *size : 0});
  if (enter("RegGetValueW"))
    return ERROR_ACCESS_DENIED;
  switch (light_theme_kind) {
  case value_kind::missing:
    return ERROR_FILE_NOT_FOUND;
  case value_kind::wrong_type:
    // As the platform may do: the raw bytes of the value stay in the buffer.
    if (data && size && *size >= sizeof(DWORD))
      std::memcpy(data, &light_theme_value, sizeof(DWORD));
    return ERROR_UNSUPPORTED_TYPE;
  case value_kind::dword:
    break;
  }
  if (!size || *size < sizeof(DWORD)) {
    if (size)
      *size = sizeof(DWORD);
    return ERROR_MORE_DATA;
  }
  if (data)
    std::memcpy(data, &light_theme_value, sizeof(DWORD));
  *size = sizeof(DWORD);
  return ERROR_SUCCESS;
}

} // namespace fakes
