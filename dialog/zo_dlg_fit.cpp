#include "dialog/zo_dlg_fit.h"

#include "dialog/zo_wnd_sys.h"

namespace zolib::dlg {

namespace {

LONG width(const RECT& rect) {
  return rect.right - rect.left;
}

LONG height(const RECT& rect) {
  return rect.bottom - rect.top;
}

LONG at_least_0(LONG value) {
  return value > 0 ? value : 0;
}

LONG smaller(LONG a, LONG b) {
  return a < b ? a : b;
}

// How far an extent may shrink before it reaches its minimum.
LONG room(LONG extent, LONG minimum) {
  return at_least_0(extent - minimum);
}

// The start of an extent of size moved by as little as brings it within [low, high), or low
// when it is larger.
LONG placed(LONG start, LONG size, LONG low, LONG high) {
  if (start + size > high)
    start = high - size;
  return start < low ? low : start;
}

void shift(RECT& rect, LONG dx, LONG dy) {
  rect.left += dx;
  rect.right += dx;
  rect.top += dy;
  rect.bottom += dy;
}

bool same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

zo_fit_layout fit_layout(const zo_fit_layout& layout, const RECT& work) {
  zo_fit_layout out = layout;
  const LONG min_width = width(layout.button);
  const LONG min_height = 2 * height(layout.button);

  const LONG excess_x = at_least_0(width(layout.window) - width(work));
  const LONG page_cut_x = smaller(excess_x, room(width(layout.page), min_width));
  const LONG list_cut_x = smaller(excess_x - page_cut_x, room(width(layout.list), min_width));
  const LONG cut_x = page_cut_x + list_cut_x;
  out.list.right -= list_cut_x;
  out.page.left -= list_cut_x;
  out.page.right -= cut_x;
  shift(out.button, -cut_x, 0);
  out.version.right = smaller(out.version.right, out.page.right);
  if (out.version.right < out.version.left)
    out.version.right = out.version.left;

  const LONG excess_y = at_least_0(height(layout.window) - height(work));
  const LONG cut_y = smaller(excess_y, smaller(room(height(layout.page), min_height),
                                               room(height(layout.list), min_height)));
  out.page.bottom -= cut_y;
  out.list.bottom -= cut_y;
  shift(out.button, 0, -cut_y);

  out.window.right -= cut_x;
  out.window.bottom -= cut_y;
  const LONG x = placed(out.window.left, width(out.window), work.left, work.right);
  const LONG y = placed(out.window.top, height(out.window), work.top, work.bottom);
  shift(out.window, x - out.window.left, y - out.window.top);
  return out;
}

namespace {

// A control's window in the dialog's client coordinates.
bool read_control(wnd::zo_wnd_sys& services, HWND dialog, int id, HWND& control, RECT& rect) {
  control = services.get_dlg_item(dialog, id);
  if (!control || !services.get_window_rect(control, &rect))
    return false;
  POINT top_left = {rect.left, rect.top};
  POINT bottom_right = {rect.right, rect.bottom};
  if (!services.screen_to_client(dialog, &top_left) ||
      !services.screen_to_client(dialog, &bottom_right))
    return false;
  rect = {top_left.x, top_left.y, bottom_right.x, bottom_right.y};
  return true;
}

void move(wnd::zo_wnd_sys& services, HWND window, const RECT& was, const RECT& now) {
  if (!same(was, now))
    services.set_window_pos(window, nullptr, now.left, now.top, width(now), height(now),
                            SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

} // namespace

void fit_to_work_area(HWND dialog, const zo_fit_ids& ids) {
  wnd::zo_wnd_sys& services = wnd::sys();
  zo_fit_layout layout = {};
  HWND version = nullptr, list = nullptr, page = nullptr, button = nullptr;
  if (!services.get_window_rect(dialog, &layout.window) ||
      !read_control(services, dialog, ids.version, version, layout.version) ||
      !read_control(services, dialog, ids.list, list, layout.list) ||
      !read_control(services, dialog, ids.page, page, layout.page) ||
      !read_control(services, dialog, ids.button, button, layout.button))
    return;
  MONITORINFO monitor;
  ZeroMemory(&monitor, sizeof monitor);
  monitor.cbSize = sizeof monitor;
  HMONITOR on = services.monitor_from_window(dialog, MONITOR_DEFAULTTONEAREST);
  if (!on || !services.get_monitor_info(on, &monitor))
    return;
  const zo_fit_layout fitted = fit_layout(layout, monitor.rcWork);
  move(services, version, layout.version, fitted.version);
  move(services, list, layout.list, fitted.list);
  move(services, page, layout.page, fitted.page);
  move(services, button, layout.button, fitted.button);
  move(services, dialog, layout.window, fitted.window);
}

} // namespace zolib::dlg
