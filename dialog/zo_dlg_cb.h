#pragma once

#include "dialog/zo_wnd_enum.h"
#include "dialog/zo_wnd_uxtheme.h"

namespace zolib::dlg {

// Routes the platform's dialog procedure to one dialog object of class T, which derives from
// zo_dlg_cb<T>. The first object made is `current` until it goes; one made while another is
// current is not served.
template <class T> class zo_dlg_cb : public wnd::zo_wnd_uxtheme {
public:
  // Gives every child control whose class takes it the dark control theme.
  class enum_items_to_darkmode : public wnd::zo_wnd_enum<enum_items_to_darkmode> {
  public:
    enum_items_to_darkmode() = default;
    bool on_window(HWND window, LPARAM) override {
      wnd::theme_child_dark(window);
      return true;
    }
  };

  zo_dlg_cb(const zo_dlg_cb&) = delete;
  zo_dlg_cb& operator=(const zo_dlg_cb&) = delete;

  // The dialog's own handling; 0 leaves the message to the theming and the platform.
  virtual INT_PTR on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) = 0;

  static INT_PTR CALLBACK dlg_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    zo_dlg_cb* self = current;
    if (!self)
      return 0;
    if (message == WM_INITDIALOG && self->set_up_theme(window)) {
      enum_items_to_darkmode items;
      items.enumerate(window);
    }
    const INT_PTR result = self->on_message(window, message, wparam, lparam);
    if (result != 0)
      return result;
    return self->answer_colour(message, wparam);
  }

  static inline zo_dlg_cb* current = nullptr;

protected:
  zo_dlg_cb() {
    if (!current)
      current = this;
  }
  ~zo_dlg_cb() {
    if (current == this)
      current = nullptr;
  }
};

} // namespace zolib::dlg
