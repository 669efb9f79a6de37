#pragma once

#include <windows.h>

namespace zolib::dlg {

// The information dialog's layout in pixels: its window on the screen, its controls' windows in
// its client coordinates.
struct zo_fit_layout {
  RECT window;
  RECT version; // right of the icon, along the top
  RECT list;    // left, down to the bottom margin
  RECT page;    // right of the list, above the button
  RECT button;  // bottom right
};

// The control ids of a dialog laid out so.
struct zo_fit_ids {
  int version, list, page, button;
};

// The layout moved and shrunk to lie within work (a monitor's work area). A dialog too large for
// it gives up width from the page and then the list, height from the page and the list alike,
// never below the button's width and twice its height (both scroll); the button keeps its
// corner, the version line is cut at the page's right edge. The window then moves by as little
// as brings it inside work, to work's top left corner where it is still too large. A layout
// that fits is returned as it is.
zo_fit_layout fit_layout(const zo_fit_layout& layout, const RECT& work);

// Reads the dialog's layout, fits it to the work area of the monitor it is on and moves what
// changed. Leaves the dialog as it is when any of it cannot be read.
void fit_to_work_area(HWND dialog, const zo_fit_ids& ids);

} // namespace zolib::dlg
