#pragma once

// A double of the window system under the dialog: modules with exports, resources, metrics,
// a registry value, child windows, brushes, device contexts and one modal dialog with list
// boxes and texts. It logs every call and fails the ones named on request.

#include "dialog/zo_wnd_sys.h"
#include "fake_module_image.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fakes {

class fake_window_system final : public zolib::wnd::zo_wnd_sys {
public:
  // Puts itself in place of the platform for its lifetime.
  fake_window_system();
  fake_window_system(const fake_window_system&) = delete;
  fake_window_system& operator=(const fake_window_system&) = delete;
  ~fake_window_system();

  // The double that the exported test functions report to.
  static fake_window_system* active;

  // ---- Calls and faults. Names are the platform functions' ("LoadLibraryExW", ...).
  std::vector<std::string> calls;
  void fail(const char* name) { failing.insert(name); }
  std::size_t count(const char* name) const;
  // Logs name with its arguments; true when the call must fail.
  bool enter(const char* name, const std::string& arguments = "");

  // ---- Modules. By default uxtheme.dll and dwmapi.dll load from the system folder and
  // user32.dll is loaded, each with the exports the dialog looks for. uxtheme.dll is an image
  // in memory whose export directory has 104, 133 and 135 unnamed and SetWindowTheme named, as
  // on Windows 10 and 11; tests may write it anew (set_exports keeps its address).
  fake_module_image uxtheme_image;
  HMODULE uxtheme = uxtheme_image.module();
  HMODULE dwmapi = module_handle(2);
  HMODULE user32 = module_handle(3);
  HMODULE ntdll = module_handle(4);
  // What RtlGetVersion reports: Windows 10 or 11 with this build.
  DWORD build = 22631;
  std::map<std::wstring, HMODULE> system_libraries;
  std::map<std::wstring, HMODULE> loaded_modules;
  // Key: an export's name, or "#N" for ordinal N.
  std::map<std::pair<HMODULE, std::string>, FARPROC> exports;
  std::map<HMODULE, int> references; // loads minus frees
  void remove_export(HMODULE module, const std::string& key) { exports.erase({module, key}); }

  // ---- Resources: RT_DIALOG by id, in module `resource_module`.
  HMODULE resource_module = module_handle(9);
  std::map<uint32_t, std::vector<uint8_t>> dialogs;
  // What SizeofResource answers instead of the size, when set.
  bool override_size = false;
  DWORD resource_size = 0;

  // ---- Global memory: real blocks, tracked.
  std::set<HGLOBAL> live_blocks;
  std::vector<std::pair<UINT, SIZE_T>> allocations;

  // ---- System values. The message font is in the system's DPI, as SystemParametersInfoW
  // gives it to a per-monitor aware process; the exported SystemParametersInfoForDpi scales it.
  LOGFONTW message_font{};
  UINT system_dpi = 96;
  UINT metrics_size_seen = 0;  // cbSize of the last SPI_GETNONCLIENTMETRICS
  UINT metrics_param_seen = 0; // uiParam of the last SystemParametersInfoW for it
  HWND desktop = window_handle(1);
  UINT dpi = 96; // what the exported GetDpiForWindow answers
  std::vector<HWND> dpi_windows;

  // ---- High contrast, as SPI_GETHIGHCONTRAST reports it.
  bool high_contrast = false;

  // ---- The dark test's registry value.
  enum class value_kind { missing, dword, wrong_type };
  value_kind light_theme_kind = value_kind::missing;
  // The number, or for wrong_type the first four raw bytes of the value, left in the buffer.
  DWORD light_theme_value = 0;

  // ---- What the exported theming functions saw.
  struct theme_call {
    HWND window;
    bool has_name;
    std::wstring name;
    bool has_ids;
  };
  struct attribute_call {
    HWND window;
    DWORD attribute;
    BOOL value;
    DWORD size;
  };
  std::vector<std::pair<HWND, bool>> permit_calls;
  std::vector<theme_call> theme_calls;
  std::vector<attribute_call> attribute_calls;
  // Attributes DwmSetWindowAttribute takes; the others it answers with E_INVALIDARG.
  std::set<DWORD> dwm_attributes = {19, 20};

  // ---- Child windows of the dialog, in enumeration order, with their class names.
  std::vector<std::pair<HWND, std::wstring>> children;
  std::vector<HWND> visited;

  // ---- The window in front, the process of each window (others have none), and the
  // descendants of windows other than the dialog, in enumeration order.
  HWND foreground = nullptr;
  std::map<HWND, DWORD> window_processes;
  std::map<HWND, std::vector<HWND>> descendants;

  // ---- Window places: the dialog's and its controls' windows on the screen, the dialog's
  // client origin there, its controls by id, and the monitor it is on. No control is known
  // until a test places it.
  std::map<HWND, RECT> window_rects;
  POINT client_origin{0, 0};
  std::map<int, HWND> dlg_items;
  HMONITOR monitor = reinterpret_cast<HMONITOR>(0x7700);
  RECT monitor_area{0, 0, 1920, 1080};
  RECT work_area{0, 0, 1920, 1040};
  struct position_call {
    HWND window;
    HWND insert_after;
    int x, y, cx, cy;
    UINT flags;
  };
  std::vector<position_call> position_calls;
  std::vector<std::pair<HWND, DWORD>> monitor_calls;
  UINT monitor_info_size_seen = 0; // cbSize of the last GetMonitorInfoW

  // ---- Brushes and device contexts.
  std::map<HBRUSH, COLORREF> brushes; // every brush made, by handle
  std::set<HGDIOBJ> deleted;
  std::map<HDC, int> bk_modes;
  std::map<HDC, COLORREF> text_colours;
  std::map<HDC, COLORREF> bk_colours;

  // ---- The modal dialog: WM_INITDIALOG, then each step while the dialog has not ended.
  HWND dialog_window = window_handle(100);
  struct dialog_run {
    HINSTANCE instance;
    const void* dialog_template;
    std::vector<uint8_t> template_bytes; // the first bytes up to the title's end
    HWND owner;
    DLGPROC procedure;
    LPARAM init;
  };
  std::vector<dialog_run> runs;
  std::vector<std::function<void(fake_window_system&, DLGPROC)>> steps;
  bool ended = false;
  INT_PTR end_result = 0;
  std::vector<std::pair<HWND, INT_PTR>> end_calls;
  // Sends a message to the running dialog through its procedure.
  INT_PTR send(DLGPROC procedure, UINT message, WPARAM wparam, LPARAM lparam);

  // A list box per control id that was sent list messages; texts per control id.
  struct list_item {
    std::wstring text;
    LPARAM data;
  };
  struct list_box {
    std::vector<list_item> items;
    int selected = LB_ERR;
  };
  std::map<int, list_box> lists;
  std::map<int, std::wstring> texts;
  std::map<int, int> set_text_counts;

  static HMODULE module_handle(uintptr_t n) { return reinterpret_cast<HMODULE>(0x10000 * n); }
  static HWND window_handle(uintptr_t n) { return reinterpret_cast<HWND>(0x1000 + 0x10 * n); }

  // ---- zo_wnd_sys.
  HMODULE get_module_handle(const wchar_t* name) override;
  HMODULE load_system_library(const wchar_t* name) override;
  FARPROC get_proc_address(HMODULE module, const char* name_or_ordinal) override;
  BOOL free_library(HMODULE module) override;
  HRSRC find_resource(HMODULE module, const wchar_t* name, const wchar_t* type) override;
  DWORD sizeof_resource(HMODULE module, HRSRC resource) override;
  HGLOBAL load_resource(HMODULE module, HRSRC resource) override;
  HGLOBAL global_alloc(UINT flags, SIZE_T bytes) override;
  HGLOBAL global_free(HGLOBAL block) override;
  BOOL system_parameters_info(UINT action, UINT uint_param, void* value, UINT flags) override;
  HWND get_desktop_window() override;
  INT_PTR dialog_box_indirect_param(HINSTANCE instance, const DLGTEMPLATE* dialog, HWND owner,
                                    DLGPROC procedure, LPARAM init) override;
  BOOL end_dialog(HWND dialog, INT_PTR result) override;
  LRESULT send_dlg_item_message(HWND dialog, int id, UINT message, WPARAM wparam,
                                LPARAM lparam) override;
  BOOL enum_child_windows(HWND parent, WNDENUMPROC procedure, LPARAM lparam) override;
  int get_class_name(HWND window, wchar_t* name, int capacity) override;
  HWND get_dlg_item(HWND dialog, int id) override;
  HWND get_foreground_window() override;
  DWORD get_window_thread_process_id(HWND window, DWORD* process_id) override;
  BOOL get_window_rect(HWND window, RECT* rect) override;
  BOOL screen_to_client(HWND window, POINT* point) override;
  BOOL set_window_pos(HWND window, HWND insert_after, int x, int y, int cx, int cy,
                      UINT flags) override;
  HMONITOR monitor_from_window(HWND window, DWORD flags) override;
  BOOL get_monitor_info(HMONITOR monitor, MONITORINFO* info) override;
  HBRUSH create_solid_brush(COLORREF colour) override;
  BOOL delete_object(HGDIOBJ object) override;
  int set_bk_mode(HDC dc, int mode) override;
  COLORREF set_text_color(HDC dc, COLORREF colour) override;
  COLORREF set_bk_color(HDC dc, COLORREF colour) override;
  LSTATUS reg_get_value(HKEY key, const wchar_t* sub_key, const wchar_t* value, DWORD flags,
                        DWORD* type, void* data, DWORD* size) override;

  // Arguments of the last RegGetValueW.
  struct registry_call {
    HKEY key;
    std::wstring sub_key;
    std::wstring value;
    DWORD flags;
    bool wants_type;
    DWORD size;
  };
  std::vector<registry_call> registry_calls;

private:
  zolib::wnd::zo_wnd_sys* previous;
  fake_window_system* previous_active;
  std::set<std::string> failing;
  std::map<HRSRC, uint32_t> found;
  uintptr_t next_brush = 1;
};

} // namespace fakes
