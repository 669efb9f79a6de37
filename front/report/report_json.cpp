#include "front/report/report_json.h"

#include <mmdeviceapi.h>

namespace {

// "volume", "mute" (null without a mute) and "channels".
void write_level(json_out& json, const report_level& level) {
  json.name("volume").number(level.volume);
  if (level.has_mute)
    json.name("mute").boolean(level.mute);
  else
    json.name("mute").null();
  json.name("channels").number(level.channels);
}

// The name of each role, by its number: role n is bit n of a role set.
constexpr const char* role_names[zolib::mxr::role_count] = {"console", "multimedia",
                                                            "communications"};

void write_reals(json_out& json, const grow_list<float>& values) {
  json.open_array(true);
  for (uint32_t i = 0; i < values.size(); ++i)
    json.real(values[i]);
  json.close();
}

// "level" (null when unread) and "channel_levels": a master's exact scalars.
void write_scalars(json_out& json, const report_level& level) {
  if (level.has_scalar)
    json.name("level").real(level.scalar);
  else
    json.name("level").null();
  json.name("channel_levels");
  write_reals(json, level.channel_levels);
}

// "db" and "ranges": a numbered control's exact levels, [min, max, step] for each channel.
void write_db_levels(json_out& json, const report_level& level) {
  json.name("db");
  write_reals(json, level.channel_levels);
  json.name("ranges").open_array(true);
  for (uint32_t i = 0; i < level.ranges.size(); ++i) {
    const report_range& range = level.ranges[i];
    json.open_array(true);
    json.real(range.min_db);
    json.real(range.max_db);
    json.real(range.step_db);
    json.close();
  }
  json.close();
}

void write_roles(json_out& json, uint32_t roles) {
  json.open_array(true);
  for (uint32_t role = 0; role < zolib::mxr::role_count; ++role)
    if (roles & (1u << role))
      json.ascii(role_names[role]);
  json.close();
}

// Each role's own device: its endpoint id, or null where the program follows the default; null
// for the whole where the platform could not tell.
void write_preferred(json_out& json, const report_session& session) {
  if (!session.preferred_known) {
    json.name("preferred_device").null();
    return;
  }
  json.name("preferred_device").open_object();
  for (uint32_t role = 0; role < zolib::mxr::role_count; ++role) {
    json.name(role_names[role]);
    if (session.preferred[role].length() != 0)
      json.string(session.preferred[role].text());
    else
      json.null();
  }
  json.close();
}

// The part at index and the parts below it; returns the index after them.
uint32_t write_part(json_out& json, const grow_list<report_part>& parts, uint32_t index) {
  const report_part& part = parts[index];
  json.open_object();
  json.name("name").string(part.name.text());
  json.name("id").number(part.local_id);
  json.name("kind").ascii(part.connector ? "connector" : "subunit");
  json.name("type").string(part.type.text());
  json.name("interfaces").open_array(true);
  for (uint32_t i = 0; i < part.interfaces.size(); ++i)
    json.string(part.interfaces[i]);
  json.close();
  json.name("parts").open_array();
  uint32_t next = index + 1;
  while (next < parts.size() && parts[next].depth > part.depth)
    next = write_part(json, parts, next);
  json.close();
  json.close();
  return next;
}

// "peak", null when unread.
void write_peak(json_out& json, bool has_peak, float peak) {
  if (has_peak)
    json.name("peak").real(peak);
  else
    json.name("peak").null();
}

} // namespace

void write_master_value(json_out& json, const report_level& master) {
  json.open_object(true);
  write_level(json, master);
  write_scalars(json, master);
  write_peak(json, master.has_peak, master.peak);
  json.close();
}

void write_control_value(json_out& json, const report_control& control) {
  json.open_object(true);
  json.name("number").number(control.number);
  json.name("name").string(control.name.text());
  write_level(json, control.level);
  write_db_levels(json, control.level);
  json.close();
}

void write_session_value(json_out& json, const report_session& session) {
  json.open_object(true);
  json.name("name").string(session.name.text());
  json.name("pid").number(session.pid);
  json.name("volume").number(session.volume);
  json.name("mute").boolean(session.mute);
  if (session.has_scalar)
    json.name("level").real(session.scalar);
  else
    json.name("level").null();
  write_preferred(json, session);
  json.name("state");
  write_session_state_value(json, session.state);
  write_peak(json, session.has_peak, session.peak);
  json.close();
}

void write_preferred_value(json_out& json, const report_session& session) {
  write_preferred(json, session);
}

void write_roles_value(json_out& json, uint32_t roles) {
  write_roles(json, roles);
}

void write_device_state_value(json_out& json, uint32_t state) {
  if (state == DEVICE_STATE_DISABLED)
    json.ascii("disabled");
  else if (state == DEVICE_STATE_UNPLUGGED)
    json.ascii("unplugged");
  else if (state == DEVICE_STATE_NOTPRESENT)
    json.ascii("not present");
  else if (state == DEVICE_STATE_ACTIVE)
    json.ascii("active");
  else
    json.null();
}

void write_session_state_value(json_out& json, uint32_t state) {
  if (state == zolib::mxr::session_state_active)
    json.ascii("active");
  else if (state == zolib::mxr::session_state_inactive)
    json.ascii("inactive");
  else if (state == zolib::mxr::session_state_expired)
    json.ascii("expired");
  else
    json.null();
}

void write_other_device_value(json_out& json, const report_other_device& device) {
  json.open_object(true);
  json.name("id").string(device.id.text());
  json.name("name").string(device.name.text());
  json.name("flow").ascii(device.capture ? "recording" : "playback");
  json.name("state");
  write_device_state_value(json, device.state);
  json.close();
}

void write_device_value(json_out& json, const report_device& device) {
  json.open_object();
  json.name("id").string(device.id.text());
  json.name("name").string(device.name.text());
  json.name("flow").ascii(device.capture ? "recording" : "playback");
  json.name("default");
  write_roles(json, device.default_roles);
  json.name("master");
  if (device.has_master)
    write_master_value(json, device.master);
  else
    json.null();

  json.name("controls").open_array();
  for (uint32_t i = 0; i < device.controls.size(); ++i)
    write_control_value(json, device.controls[i]);
  json.close();

  json.name("sessions");
  if (device.has_sessions) {
    json.open_array();
    for (uint32_t i = 0; i < device.sessions.size(); ++i)
      write_session_value(json, device.sessions[i]);
    json.close();
  } else {
    json.null();
  }

  json.name("topology").open_array();
  uint32_t next = 0;
  while (next < device.topology.size())
    next = write_part(json, device.topology, next);
  json.close();
  json.close();
}

void write_report_value(json_out& json, const report_snapshot& snapshot) {
  json.open_object();
  json.name("version").string(snapshot.version.text());
  json.name("devices").open_array();
  for (uint32_t i = 0; i < snapshot.devices.size(); ++i)
    write_device_value(json, snapshot.devices[i]);
  json.close();
  json.name("other_devices");
  if (snapshot.has_other_devices) {
    json.open_array();
    for (uint32_t i = 0; i < snapshot.other_devices.size(); ++i)
      write_other_device_value(json, snapshot.other_devices[i]);
    json.close();
  } else {
    json.null();
  }
  json.close();
}

void write_report_json(const report_snapshot& snapshot, narrow_text& out) {
  json_out json(out);
  write_report_value(json, snapshot);
  out.append("\r\n", 2);
}
