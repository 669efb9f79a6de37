#pragma once

#include "mixer/report_snapshot.h"

// The snapshot as one JSON document in UTF-8 without BOM, lines ending in CR LF, appended to
// out. Texts go out as they are ("%%" stays "%%"); control characters are escaped as \u00XX and
// a lone surrogate becomes \ufffd.
void write_report_json(const report_snapshot& snapshot, narrow_text& out);
