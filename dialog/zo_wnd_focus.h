#pragma once

#include "base/texts.h"

#include <cstdint>

namespace zolib::wnd {

// Reads the image path of a process into path; false when it cannot be read.
using image_reader = bool (*)(uint32_t process_id, wide_text& path);

// The file name of the program of the foreground window (its image's, "player.exe") into name.
// A store app's window in front is a frame whose process runs ApplicationFrameHost.exe; the
// program is then that of the first window inside the frame that another process owns: the app
// the frame holds. False, with name untouched, when no window is in front, or its program (or
// the app of a frame) cannot be told.
bool read_focus_program(image_reader read_image, wide_text& name);

} // namespace zolib::wnd
