#include "dialog/zo_wnd_sys.h"

#include "base/system_library.h"

namespace zolib::wnd {

namespace {

class platform_sys final : public zo_wnd_sys {
public:
  HMODULE get_module_handle(const wchar_t* name) override { return GetModuleHandleW(name); }
  HMODULE load_system_library(const wchar_t* name) override {
    return load_from_system_folder(name);
  }
  FARPROC get_proc_address(HMODULE module, const char* name_or_ordinal) override {
    return GetProcAddress(module, name_or_ordinal);
  }
  BOOL free_library(HMODULE module) override { return FreeLibrary(module); }

  HRSRC find_resource(HMODULE module, const wchar_t* name, const wchar_t* type) override {
    return FindResourceW(module, name, type);
  }
  DWORD sizeof_resource(HMODULE module, HRSRC resource) override {
    return SizeofResource(module, resource);
  }
  HGLOBAL load_resource(HMODULE module, HRSRC resource) override {
    return LoadResource(module, resource);
  }
  HGLOBAL global_alloc(UINT flags, SIZE_T bytes) override { return GlobalAlloc(flags, bytes); }
  HGLOBAL global_free(HGLOBAL block) override { return GlobalFree(block); }

  BOOL system_parameters_info(UINT action, UINT uint_param, void* value, UINT flags) override {
    return SystemParametersInfoW(action, uint_param, value, flags);
  }
  HWND get_desktop_window() override { return GetDesktopWindow(); }

  INT_PTR dialog_box_indirect_param(HINSTANCE instance, const DLGTEMPLATE* dialog, HWND owner,
                                    DLGPROC procedure, LPARAM init) override {
    return DialogBoxIndirectParamW(instance, dialog, owner, procedure, init);
  }
  BOOL end_dialog(HWND dialog, INT_PTR result) override { return EndDialog(dialog, result); }
  LRESULT send_dlg_item_message(HWND dialog, int id, UINT message, WPARAM wparam,
                                LPARAM lparam) override {
    return SendDlgItemMessageW(dialog, id, message, wparam, lparam);
  }
  BOOL enum_child_windows(HWND parent, WNDENUMPROC procedure, LPARAM lparam) override {
    return EnumChildWindows(parent, procedure, lparam);
  }
  int get_class_name(HWND window, wchar_t* name, int capacity) override {
    return GetClassNameW(window, name, capacity);
  }
  HWND get_dlg_item(HWND dialog, int id) override { return GetDlgItem(dialog, id); }

  HWND get_foreground_window() override { return GetForegroundWindow(); }
  DWORD get_window_thread_process_id(HWND window, DWORD* process_id) override {
    return GetWindowThreadProcessId(window, process_id);
  }

  BOOL get_window_rect(HWND window, RECT* rect) override { return GetWindowRect(window, rect); }
  BOOL screen_to_client(HWND window, POINT* point) override {
    return ScreenToClient(window, point);
  }
  BOOL set_window_pos(HWND window, HWND insert_after, int x, int y, int cx, int cy,
                      UINT flags) override {
    return SetWindowPos(window, insert_after, x, y, cx, cy, flags);
  }
  HMONITOR monitor_from_window(HWND window, DWORD flags) override {
    return MonitorFromWindow(window, flags);
  }
  BOOL get_monitor_info(HMONITOR monitor, MONITORINFO* info) override {
    return GetMonitorInfoW(monitor, info);
  }

  HBRUSH create_solid_brush(COLORREF colour) override { return CreateSolidBrush(colour); }
  BOOL delete_object(HGDIOBJ object) override { return DeleteObject(object); }
  int set_bk_mode(HDC dc, int mode) override { return SetBkMode(dc, mode); }
  COLORREF set_text_color(HDC dc, COLORREF colour) override { return SetTextColor(dc, colour); }
  COLORREF set_bk_color(HDC dc, COLORREF colour) override { return SetBkColor(dc, colour); }

  LSTATUS reg_get_value(HKEY key, const wchar_t* sub_key, const wchar_t* value, DWORD flags,
                        DWORD* type, void* data, DWORD* size) override {
    return RegGetValueW(key, sub_key, value, flags, type, data, size);
  }
};

platform_sys platform;
zo_wnd_sys* in_use = &platform;

} // namespace

zo_wnd_sys& sys() {
  return *in_use;
}

zo_wnd_sys* use_sys(zo_wnd_sys* services) {
  zo_wnd_sys* previous = in_use;
  in_use = services ? services : &platform;
  return previous;
}

} // namespace zolib::wnd
