#include "dialog/zo_wnd_uxtheme.h"

#include "base/system_library.h"
#include "dialog/zo_module_exports.h"
#include "dialog/zo_wnd_sys.h"

#include <cwchar>

namespace zolib {

zo_dll_di::~zo_dll_di() {
  if (module)
    wnd::sys().free_library(module);
}

} // namespace zolib

namespace zolib::wnd {

namespace {

bool WINAPI permit_dark_mode_fallback(HWND, bool) {
  return false;
}
HRESULT WINAPI set_window_theme_fallback(HWND, const wchar_t*, const wchar_t*) {
  return E_NOTIMPL;
}
HRESULT WINAPI dwm_set_window_attribute_fallback(HWND, DWORD, const void*, DWORD) {
  return E_NOTIMPL;
}
bool WINAPI allow_dark_mode_for_app_fallback(bool) {
  return false;
}
int WINAPI set_preferred_app_mode_fallback(int) {
  return 0;
}
void WINAPI refresh_color_policy_fallback() {}

using rtl_get_version_fn = LONG(WINAPI*)(RTL_OSVERSIONINFOW* info);

// A plain, non-recursive lock that needs no set-up: a slim reader/writer lock taken
// exclusively.
class zo_lock {
public:
  void lock() { AcquireSRWLockExclusive(&lock_); }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }

private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};

class zo_lock_hold {
public:
  explicit zo_lock_hold(zo_lock& lock) : lock_(lock) { lock_.lock(); }
  zo_lock_hold(const zo_lock_hold&) = delete;
  zo_lock_hold& operator=(const zo_lock_hold&) = delete;
  ~zo_lock_hold() { lock_.unlock(); }

private:
  zo_lock& lock_;
};

// One lock per library: acquiring writes the entry points, releasing may free the module.
zo_lock uxtheme_lock;
zo_lock dwmapi_lock;

template <class F> F export_or(HMODULE module, const char* name_or_ordinal, F fallback) {
  if (!module)
    return fallback;
  FARPROC proc = sys().get_proc_address(module, name_or_ordinal);
  return proc ? function_cast<F>(proc) : fallback;
}

// An undocumented export by ordinal, taken only while no named export shares its address:
// where the ordinal is a named function it is another one than the dark-mode function.
template <class F> F unnamed_export_or(HMODULE module, int ordinal, F fallback) {
  if (!module_ordinal_is_unnamed(module, static_cast<uint16_t>(ordinal)))
    return fallback;
  return export_or<F>(module, MAKEINTRESOURCEA(ordinal), fallback);
}

const wchar_t* const dark_theme = L"DarkMode_Explorer";

} // namespace

bool dark_mode = false;
apps_use_dark_theme_fn apps_use_dark_theme = nullptr;
permit_dark_mode_fn permit_dark_mode = nullptr;
set_window_theme_fn set_window_theme = nullptr;
dwm_set_window_attribute_fn dwm_set_window_attribute = nullptr;
allow_dark_mode_for_app_fn allow_dark_mode_for_app = nullptr;
set_preferred_app_mode_fn set_preferred_app_mode = nullptr;
refresh_color_policy_fn refresh_color_policy = nullptr;

DWORD windows_build() {
  // GetVersionEx answers what the manifest's compatibility list allows; RtlGetVersion the truth.
  HMODULE ntdll = sys().get_module_handle(L"ntdll.dll");
  const auto get_version = export_or<rtl_get_version_fn>(ntdll, "RtlGetVersion", nullptr);
  if (!get_version)
    return 0;
  RTL_OSVERSIONINFOW info;
  ZeroMemory(&info, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
  return get_version(&info) == 0 ? info.dwBuildNumber : 0;
}

bool high_contrast_on() {
  HIGHCONTRASTW contrast;
  ZeroMemory(&contrast, sizeof contrast);
  contrast.cbSize = sizeof contrast;
  return sys().system_parameters_info(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
         (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

bool apps_use_dark_theme_now() {
  DWORD value = 1;
  DWORD size = sizeof value;
  // A call that fails for the value's type may leave its raw bytes behind: only its result
  // tells whether value holds a number.
  const LSTATUS status = sys().reg_get_value(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  return status == ERROR_SUCCESS && size == sizeof value && value == 0;
}

void acquire_uxtheme(zo_dll_di::ref& holder) {
  zo_lock_hold hold(uxtheme_lock);
  if (holder)
    return;
  holder = zo_dll_di::ref::make(sys().load_system_library(L"uxtheme.dll"));
  HMODULE module = holder->get();
  // Before build 17763 the ordinals are no dark-mode functions: calling them would call
  // something else.
  const DWORD build = module ? windows_build() : 0;
  HMODULE dark_module = build >= first_dark_mode_build ? module : nullptr;
  permit_dark_mode = unnamed_export_or<permit_dark_mode_fn>(dark_module, permit_dark_mode_ordinal,
                                                            permit_dark_mode_fallback);
  set_window_theme =
      export_or<set_window_theme_fn>(module, "SetWindowTheme", set_window_theme_fallback);
  allow_dark_mode_for_app = allow_dark_mode_for_app_fallback;
  set_preferred_app_mode = set_preferred_app_mode_fallback;
  if (build >= preferred_app_mode_build)
    set_preferred_app_mode = unnamed_export_or<set_preferred_app_mode_fn>(
        dark_module, dark_mode_for_app_ordinal, set_preferred_app_mode_fallback);
  else
    allow_dark_mode_for_app = unnamed_export_or<allow_dark_mode_for_app_fn>(
        dark_module, dark_mode_for_app_ordinal, allow_dark_mode_for_app_fallback);
  refresh_color_policy = unnamed_export_or<refresh_color_policy_fn>(
      dark_module, refresh_color_policy_ordinal, refresh_color_policy_fallback);
  apps_use_dark_theme = apps_use_dark_theme_now;
}

void acquire_dwmapi(zo_dll_di::ref& holder) {
  zo_lock_hold hold(dwmapi_lock);
  if (holder)
    return;
  holder = zo_dll_di::ref::make(sys().load_system_library(L"dwmapi.dll"));
  dwm_set_window_attribute = export_or<dwm_set_window_attribute_fn>(
      holder->get(), "DwmSetWindowAttribute", dwm_set_window_attribute_fallback);
}

void release_uxtheme(zo_dll_di::ref& holder) {
  zo_lock_hold hold(uxtheme_lock);
  holder.reset();
}

void release_dwmapi(zo_dll_di::ref& holder) {
  zo_lock_hold hold(dwmapi_lock);
  holder.reset();
}

bool takes_dark_theme(const wchar_t* class_name) {
  static const wchar_t* const classes[] = {L"Button",  L"Static",        L"Edit",
                                           L"ListBox", L"SysListView32", L"SysTreeView32"};
  for (const wchar_t* name : classes) {
    if (std::wcscmp(class_name, name) == 0)
      return true;
  }
  return false;
}

void theme_child_dark(HWND child) {
  wchar_t class_name[256] = {};
  sys().get_class_name(child, class_name, 256);
  class_name[255] = L'\0';
  if (takes_dark_theme(class_name))
    set_window_theme(child, dark_theme, nullptr);
}

zo_wnd_uxtheme::zo_wnd_uxtheme() {
  acquire_uxtheme(uxtheme_dll);
  acquire_dwmapi(dwmapi_dll);
  // Without the process's opt-in the per-window permission has no effect.
  allow_dark_mode_for_app(true);
  set_preferred_app_mode(preferred_app_mode_allow_dark);
  refresh_color_policy();
}

zo_wnd_uxtheme::~zo_wnd_uxtheme() {
  if (ctl_brush)
    sys().delete_object(ctl_brush);
  if (bk_brush)
    sys().delete_object(bk_brush);
  release_dwmapi(dwmapi_dll);
  release_uxtheme(uxtheme_dll);
}

bool zo_wnd_uxtheme::set_up_theme(HWND window) {
  permit_dark_mode(window, true);
  const bool dark = !high_contrast_on() && apps_use_dark_theme();
  set_window_theme(window, dark ? dark_theme : nullptr, nullptr);
  const BOOL dark_caption = dark ? TRUE : FALSE;
  if (FAILED(dwm_set_window_attribute(window, dwm_use_immersive_dark_mode, &dark_caption,
                                      sizeof dark_caption)))
    dwm_set_window_attribute(window, dwm_use_immersive_dark_mode_before_20h1, &dark_caption,
                             sizeof dark_caption);
  dark_mode = dark;
  if (dark) {
    if (!bk_brush)
      bk_brush = sys().create_solid_brush(dark_background);
    if (!ctl_brush)
      ctl_brush = sys().create_solid_brush(dark_control);
  }
  return dark;
}

INT_PTR zo_wnd_uxtheme::answer_colour(UINT message, WPARAM wparam) const {
  if (!dark_mode)
    return 0;
  HDC dc = reinterpret_cast<HDC>(wparam);
  // A list box fills its items, and the rest of its client area, with the background colour
  // of the context rather than the brush: without it the white text lands on white.
  const auto dark_text_on = [dc](COLORREF background) {
    sys().set_bk_mode(dc, TRANSPARENT);
    sys().set_text_color(dc, dark_text);
    sys().set_bk_color(dc, background);
  };
  switch (message) {
  case WM_CTLCOLOREDIT:
  case WM_CTLCOLORLISTBOX:
    dark_text_on(dark_control);
    return reinterpret_cast<INT_PTR>(ctl_brush);
  case WM_CTLCOLORSTATIC:
    dark_text_on(dark_background);
    return reinterpret_cast<INT_PTR>(bk_brush);
  case WM_CTLCOLORBTN:
  case WM_CTLCOLORDLG:
  case WM_CTLCOLORSCROLLBAR:
    return reinterpret_cast<INT_PTR>(bk_brush);
  default:
    return 0;
  }
}

} // namespace zolib::wnd
