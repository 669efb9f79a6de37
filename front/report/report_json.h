#pragma once

#include "front/report/json_out.h"
#include "mixer/report_snapshot.h"

// The snapshot as one JSON document in UTF-8 without BOM, lines ending in CR LF, appended to
// out. Texts go out as they are ("%%" stays "%%"); control characters are escaped as \u00XX and
// a lone surrogate becomes \ufffd.
void write_report_json(const report_snapshot& snapshot, narrow_text& out);

// The document's values one by one, each written where json stands (after a name, in an array),
// with the keys the document gives them; the event lines (front/watch/event_lines.h) tell
// changes with them.
// The whole document.
void write_report_value(json_out& json, const report_snapshot& snapshot);
// An entry of "devices".
void write_device_value(json_out& json, const report_device& device);
// An entry of "other_devices".
void write_other_device_value(json_out& json, const report_other_device& device);
// A device's "master", "controls" entry and "sessions" entry.
void write_master_value(json_out& json, const report_level& master);
void write_control_value(json_out& json, const report_control& control);
void write_session_value(json_out& json, const report_session& session);
// The member "preferred_device" of a session; a device's "default" value.
void write_preferred_value(json_out& json, const report_session& session);
void write_roles_value(json_out& json, uint32_t roles);
// "disabled", "unplugged", "not present" (DEVICE_STATE_*; "active" for an active one), else null.
void write_device_state_value(json_out& json, uint32_t state);
// "active", "inactive", "expired" (zolib::mxr session_state_*), else null.
void write_session_state_value(json_out& json, uint32_t state);
