#pragma once

#include "mixer/report_snapshot.h"
#include "mixer/zo_mxr.h"

// Fills the snapshot from every device the mixer can open, in its order; the numbered
// controls come from one unit list per device, and the topology of a Core Audio device from
// one walk. False when the audio services cannot be reached, or count devices of which none
// opens, rather than have no device.
bool take_report_snapshot(zolib::mxr::zo_mxr& mixer, report_snapshot& snapshot);

// One device as the snapshot takes it, for a device that becomes active under a watch.
void take_device_snapshot(zolib::mxr::zo_mxr& mixer, zolib::mxr::zo_mxr::zo_dev& device,
                          report_device& entry);

// A control's levels as the snapshot reads them; a master's with its meter's peak.
void take_level(zolib::mxr::zo_mxr::zo_ctl& control, bool master, report_level& level);

// A session as the snapshot reads it, its own devices from own (null: none) in the flow of its
// device (capture: recording).
void take_session(zolib::mxr::zo_mxr::zo_own_devs* own, bool capture,
                  zolib::mxr::zo_mxr::zo_ctl& session, report_session& item);
