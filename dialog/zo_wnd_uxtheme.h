#pragma once

#include "dialog/zo_dll_di.h"

#include <windows.h>

namespace zolib::wnd {

using permit_dark_mode_fn = bool(WINAPI*)(HWND window, bool permit);
using set_window_theme_fn = HRESULT(WINAPI*)(HWND window, const wchar_t* sub_app,
                                             const wchar_t* sub_ids);
using dwm_set_window_attribute_fn = HRESULT(WINAPI*)(HWND window, DWORD attribute,
                                                     const void* value, DWORD size);
using apps_use_dark_theme_fn = bool (*)();
using allow_dark_mode_for_app_fn = bool(WINAPI*)(bool allow);
using set_preferred_app_mode_fn = int(WINAPI*)(int mode);
using refresh_color_policy_fn = void(WINAPI*)();

// The dark colours: the dialog's background and the controls' surfaces, with white text.
constexpr COLORREF dark_background = RGB(0x20, 0x20, 0x20);
constexpr COLORREF dark_control = RGB(0x2D, 0x2D, 0x2D);
constexpr COLORREF dark_text = RGB(0xFF, 0xFF, 0xFF);
// DWMWA_USE_IMMERSIVE_DARK_MODE: a dark caption; Windows 10 before build 19041 knows it as 19.
constexpr DWORD dwm_use_immersive_dark_mode = 20;
constexpr DWORD dwm_use_immersive_dark_mode_before_20h1 = 19;
// The dark-mode exports of uxtheme.dll by ordinal. They are these functions only from Windows
// 10 1809 (build 17763) on; before it the ordinals name other functions or none. 135 is
// AllowDarkModeForApp(bool) on build 17763 and SetPreferredAppMode(mode) from build 18362. An
// ordinal that shares its address with a named export is that function (Wine's 104 is
// IsThemePartDefined) and is never taken.
constexpr int permit_dark_mode_ordinal = 133;
constexpr int dark_mode_for_app_ordinal = 135;
constexpr int refresh_color_policy_ordinal = 104;
constexpr DWORD first_dark_mode_build = 17763;
constexpr DWORD preferred_app_mode_build = 18362;
constexpr int preferred_app_mode_allow_dark = 1;

// Whether the last dialog set up was dark; read by the colour answers.
extern bool dark_mode;
// Entry points, written by each acquire under its library's lock and kept afterwards. A
// missing library or export leaves a fallback: permit_dark_mode answers false,
// set_window_theme and dwm_set_window_attribute E_NOTIMPL, all doing nothing.
extern apps_use_dark_theme_fn apps_use_dark_theme;
extern permit_dark_mode_fn permit_dark_mode;
extern set_window_theme_fn set_window_theme;
extern dwm_set_window_attribute_fn dwm_set_window_attribute;
// The process's opt-in to dark controls, one of the two by the build, and the refresh after
// it; fallbacks that do nothing elsewhere.
extern allow_dark_mode_for_app_fn allow_dark_mode_for_app;
extern set_preferred_app_mode_fn set_preferred_app_mode;
extern refresh_color_policy_fn refresh_color_policy;

// The system's build number from RtlGetVersion, which no compatibility setting changes; 0 when
// it cannot be read.
DWORD windows_build();

// Whether the user has high contrast on: then the user's contrast colours win over any theming.
bool high_contrast_on();

// The dark test, as Windows itself decides: true only when the current user's
// AppsUseLightTheme is a 32-bit value of 0. A missing key or value, a value of another type
// and a failed read count as light: systems without the value have no dark mode at all.
bool apps_use_dark_theme_now();

// An empty holder gets the library from the system folder and sets its entry points; a
// filled one is kept. Release empties the holder, freeing the library with its last holder.
void acquire_uxtheme(zo_dll_di::ref& holder);
void acquire_dwmapi(zo_dll_di::ref& holder);
void release_uxtheme(zo_dll_di::ref& holder);
void release_dwmapi(zo_dll_di::ref& holder);

// Whether a window class takes the dark control theme: "Button", "Static", "Edit", "ListBox",
// "SysListView32" or "SysTreeView32", whole and in this case.
bool takes_dark_theme(const wchar_t* class_name);
// Gives a child window the dark control theme when its class takes it.
void theme_child_dark(HWND child);

// The theming base of a dialog object: holds uxtheme.dll and dwmapi.dll while it lives and
// owns the two dark brushes.
class zo_wnd_uxtheme {
public:
  // Acquires both libraries and opts the process in to dark controls where the build has it.
  zo_wnd_uxtheme();
  zo_wnd_uxtheme(const zo_wnd_uxtheme&) = delete;
  zo_wnd_uxtheme& operator=(const zo_wnd_uxtheme&) = delete;
  ~zo_wnd_uxtheme();

  // The theming of a dialog window before its handler sees WM_INITDIALOG: permits dark
  // rendering, sets the window's theme and caption for the user's choice (never dark with high
  // contrast on), records it in dark_mode and, when dark, makes the brushes that are still
  // missing. True when dark: the controls are then to be themed.
  bool set_up_theme(HWND window);

  // The answer to a message that the dialog's handler left at 0: in dark mode a brush for the
  // colour messages, with white transparent text on edits, list boxes and statics and the
  // brush's colour as the context's background colour; else 0.
  INT_PTR answer_colour(UINT message, WPARAM wparam) const;

private:
  zo_dll_di::ref uxtheme_dll;
  zo_dll_di::ref dwmapi_dll;
  HBRUSH bk_brush = nullptr;
  HBRUSH ctl_brush = nullptr;
};

} // namespace zolib::wnd
