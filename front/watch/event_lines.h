#pragma once

#include "mixer/report_snapshot.h"

#include <cstdint>

// The lines of -e: each one JSON object on one line in UTF-8, ending in CR LF, appended to out;
// pure, so that they are tested on data. Every line has "event", then "time", then what names
// the thing that changed, then its new values under the keys of the report (-j).

// The time of an event: UTC, as the platform's SYSTEMTIME gives its fields.
struct event_time {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t millisecond = 0;
};

// ISO 8601 with milliseconds: "2027-01-04T08:23:45.120Z"; out holds at least 25 bytes.
void format_event_time(const event_time& time, char* out);

// What names a device in a line: "device": {"id": ..., "name": ...}.
struct event_device {
  const wchar_t* id;
  const wchar_t* name;
};

// {"event": "report", "time": ..., "report": {the whole document}}.
void write_report_event(const event_time& time, const report_snapshot& report, narrow_text& out);
// "master": the master's level as the report's "master"; "control": a numbered control as an
// entry of "controls".
void write_master_event(const event_time& time, const event_device& device,
                        const report_level& master, narrow_text& out);
void write_control_event(const event_time& time, const event_device& device,
                         const report_control& control, narrow_text& out);
// "session" (its level, mute or state changed), "session_opened", "session_closed" and
// "own_device": "session" as an entry of the report's "sessions".
enum class session_event { changed, opened, closed, own_device };
void write_session_event(session_event kind, const event_time& time, const event_device& device,
                         const report_session& session, narrow_text& out);
// "default": the device with its "flow" and its "default" roles now.
void write_default_event(const event_time& time, const event_device& device, bool capture,
                         uint32_t roles, narrow_text& out);
// "device_active": the device in full, as an entry of the report's "devices".
void write_device_active_event(const event_time& time, const report_device& device,
                               narrow_text& out);
// "device_inactive": as an entry of "other_devices", its "state" the platform's DEVICE_STATE_*
// (0: null).
void write_device_inactive_event(const event_time& time, const report_other_device& device,
                                 narrow_text& out);
