#pragma once

#include "mixer/report_snapshot.h"

#include <cstdint>

// Where a document stopped being a report, counted from 1; the column counts characters.
struct profile_error {
  uint32_t line = 0;
  uint32_t column = 0;
};

// Reads a profile back into a snapshot: a report (-j) as it was written, or any part of one
// written by hand (a device by its id or its name, its flow optional; a control by its number
// or its name; a session by its program, "program" standing for "name"; each level, mute and
// default only where named, the has_ flags telling which). Every key it uses is checked for its
// type and range; keys it does not know are skipped, whatever they hold. False, with
// where the text stops being JSON or a report, for anything else (an optional UTF-8 BOM
// aside). The topology is checked but not kept.
bool read_profile(const char* text, uint64_t length, report_snapshot& profile,
                  profile_error& error);
