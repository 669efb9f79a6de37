#pragma once

#include "mixer/report_snapshot.h"

#include <cstdint>

// Where a document stopped being a report, counted from 1; the column counts characters.
struct profile_error {
  uint32_t line = 0;
  uint32_t column = 0;
};

// Reads a document that the report (-j) wrote back into a snapshot: every key it uses, checked
// for its type and range; keys it does not know are skipped, whatever they hold. False, with
// where the text stops being JSON or a report, for anything else (an optional UTF-8 BOM
// aside). The topology is checked but not kept.
bool read_profile(const char* text, uint64_t length, report_snapshot& profile,
                  profile_error& error);
