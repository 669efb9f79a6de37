#pragma once

#include "base/texts.h"

#include <cstdint>

namespace zolib::mxr {

// The executable's path that a session identifier carries: the text after its first "|" up to
// the last "%b" behind it, so "{0.0.0.00000000}.{...}|\Device\HarddiskVolume3\Program
// Files\App\app.exe%b{00000000-0000-0000-0000-000000000000}" gives
// "\Device\HarddiskVolume3\Program Files\App\app.exe". False, with target untouched, when that
// text is no path with a file name (the system sounds' "#", an empty text, no "|").
bool read_identifier_image(const wchar_t* identifier, wide_text& target);

// Whether the process runs the image at path, given in the kernel's form that identifiers carry
// ("\Device\HarddiskVolume3\..."), letter case aside. False when the process has ended, cannot
// be opened for a limited query or its image path cannot be read: its id may by now be another
// program's.
bool process_runs_image(uint32_t process_id, const wchar_t* path);

// The image path of the process in the kernel's form into path; false, with path untouched, when
// the process has ended, cannot be opened for a limited query or its path cannot be read.
bool read_process_image(uint32_t process_id, wide_text& path);

// The unit after the last "\" or "/" of path: where its file name begins.
const wchar_t* file_name_of(const wchar_t* path);

} // namespace zolib::mxr
