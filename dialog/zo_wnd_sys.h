#pragma once

#include <windows.h>

namespace zolib::wnd {

// The window-system calls of the dialog, one operation per platform function with the
// platform's arguments and results. The program uses the platform's own; tests put a double in
// its place to watch the calls or fail them.
class zo_wnd_sys {
public:
  // Modules and run-time libraries. load_system_library loads by the full path in the system
  // folder, so that a file of the same name beside the program is never taken.
  virtual HMODULE get_module_handle(const wchar_t* name) = 0;
  virtual HMODULE load_system_library(const wchar_t* name) = 0;
  virtual FARPROC get_proc_address(HMODULE module, const char* name_or_ordinal) = 0;
  virtual BOOL free_library(HMODULE module) = 0;

  // Resources and global memory.
  virtual HRSRC find_resource(HMODULE module, const wchar_t* name, const wchar_t* type) = 0;
  virtual DWORD sizeof_resource(HMODULE module, HRSRC resource) = 0;
  virtual HGLOBAL load_resource(HMODULE module, HRSRC resource) = 0;
  virtual HGLOBAL global_alloc(UINT flags, SIZE_T bytes) = 0;
  virtual HGLOBAL global_free(HGLOBAL block) = 0;

  // System values.
  virtual BOOL system_parameters_info(UINT action, UINT uint_param, void* value, UINT flags) = 0;
  virtual HWND get_desktop_window() = 0;

  // Dialogs and child windows.
  virtual INT_PTR dialog_box_indirect_param(HINSTANCE instance, const DLGTEMPLATE* dialog,
                                            HWND owner, DLGPROC procedure, LPARAM init) = 0;
  virtual BOOL end_dialog(HWND dialog, INT_PTR result) = 0;
  virtual LRESULT send_dlg_item_message(HWND dialog, int id, UINT message, WPARAM wparam,
                                        LPARAM lparam) = 0;
  virtual BOOL enum_child_windows(HWND parent, WNDENUMPROC procedure, LPARAM lparam) = 0;
  virtual int get_class_name(HWND window, wchar_t* name, int capacity) = 0;
  virtual HWND get_dlg_item(HWND dialog, int id) = 0;

  // The window in front, and the process of a window (zolib::wnd::read_focus_program).
  virtual HWND get_foreground_window() = 0;
  virtual DWORD get_window_thread_process_id(HWND window, DWORD* process_id) = 0;

  // Window places and monitors.
  virtual BOOL get_window_rect(HWND window, RECT* rect) = 0;
  virtual BOOL screen_to_client(HWND window, POINT* point) = 0;
  virtual BOOL set_window_pos(HWND window, HWND insert_after, int x, int y, int cx, int cy,
                              UINT flags) = 0;
  virtual HMONITOR monitor_from_window(HWND window, DWORD flags) = 0;
  virtual BOOL get_monitor_info(HMONITOR monitor, MONITORINFO* info) = 0;

  // Painting.
  virtual HBRUSH create_solid_brush(COLORREF colour) = 0;
  virtual BOOL delete_object(HGDIOBJ object) = 0;
  virtual int set_bk_mode(HDC dc, int mode) = 0;
  virtual COLORREF set_text_color(HDC dc, COLORREF colour) = 0;
  virtual COLORREF set_bk_color(HDC dc, COLORREF colour) = 0;

  // Registry.
  virtual LSTATUS reg_get_value(HKEY key, const wchar_t* sub_key, const wchar_t* value, DWORD flags,
                                DWORD* type, void* data, DWORD* size) = 0;

protected:
  ~zo_wnd_sys() = default;
};

// The services in use: the platform's unless a test has put others in their place.
zo_wnd_sys& sys();
// Puts services in place (null: the platform's again) and returns the ones they replace.
zo_wnd_sys* use_sys(zo_wnd_sys* services);

} // namespace zolib::wnd
