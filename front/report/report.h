#pragma once

#include "mixer/report_snapshot.h"
#include "mixer/zo_mxr.h"

// Fills the snapshot from every device the mixer can open, in its order; the numbered
// controls come from one unit list per device, and the topology of a Core Audio device from
// one walk. False when the audio services cannot be reached, or count devices of which none
// opens, rather than have no device.
bool take_report_snapshot(zolib::mxr::zo_mxr& mixer, report_snapshot& snapshot);
