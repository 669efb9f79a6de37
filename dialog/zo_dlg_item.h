#pragma once

#include "dialog/zo_wnd_sys.h"

#include <cstdint>

namespace zolib::dlg {

// One control of a dialog, by id. It refers to the owner's window handle rather than copying
// it: the handle exists only once the dialog has been created.
class zo_dlg_item {
public:
  zo_dlg_item(int32_t id, const HWND& dialog) : id(id), dialog(dialog) {}

  LRESULT send(UINT message, WPARAM wparam, LPARAM lparam) const {
    return wnd::sys().send_dlg_item_message(dialog, id, message, wparam, lparam);
  }

private:
  int32_t id;
  const HWND& dialog;
};

} // namespace zolib::dlg
