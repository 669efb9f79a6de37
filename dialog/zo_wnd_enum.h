#pragma once

#include "dialog/zo_wnd_sys.h"

namespace zolib::wnd {

// Ties the child-window enumeration callback to one enumerator object of class T, which
// derives from zo_wnd_enum<T>. The first enumerator made is `current` until it goes; one made
// while another is current enumerates nothing.
template <class T> class zo_wnd_enum {
public:
  zo_wnd_enum(const zo_wnd_enum&) = delete;
  zo_wnd_enum& operator=(const zo_wnd_enum&) = delete;

  // One child window; true continues the enumeration.
  virtual bool on_window(HWND window, LPARAM lparam) = 0;

  // Calls on_window for every descendant of parent, only when this object is current.
  void enumerate(HWND parent) {
    if (current == this)
      sys().enum_child_windows(parent, enum_proc, 0);
  }

  static BOOL CALLBACK enum_proc(HWND window, LPARAM lparam) {
    return current && current->on_window(window, lparam) ? TRUE : FALSE;
  }

  static inline zo_wnd_enum* current = nullptr;

protected:
  zo_wnd_enum() {
    if (!current)
      current = this;
  }
  ~zo_wnd_enum() {
    if (current == this)
      current = nullptr;
  }
};

} // namespace zolib::wnd
