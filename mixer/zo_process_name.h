#pragma once

#include "front/texts.h"

#include <cstdint>

namespace zolib::mxr {

// Puts the file name of the process's program, without its folder ("player.exe"), into
// target and returns true; false, with target untouched, when the process has ended, cannot
// be opened for a limited query or its image path cannot be read.
bool read_program_name(uint32_t process_id, wide_text& target);

// The unit after the last "\" or "/" of path: where its file name begins.
const wchar_t* file_name_of(const wchar_t* path);

} // namespace zolib::mxr
