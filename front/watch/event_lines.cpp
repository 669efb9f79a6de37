#include "front/watch/event_lines.h"

#include "front/report/report_json.h"

namespace {

void put_digits(uint32_t value, int count, char*& out) {
  for (int i = count - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out += count;
}

// Opens the line's object with its "event" and "time"; every block inside it is flat.
void begin(json_out& json, const char* event, const event_time& time) {
  json.open_object(true);
  json.name("event").ascii(event);
  char text[32];
  format_event_time(time, text);
  json.name("time").ascii(text);
}

void write_device_name(json_out& json, const event_device& device) {
  json.name("device").open_object();
  json.name("id").string(device.id);
  json.name("name").string(device.name);
  json.close();
}

void end(json_out& json, narrow_text& out) {
  json.close();
  out.append("\r\n", 2);
}

} // namespace

void format_event_time(const event_time& time, char* out) {
  put_digits(time.year, 4, out);
  *out++ = '-';
  put_digits(time.month, 2, out);
  *out++ = '-';
  put_digits(time.day, 2, out);
  *out++ = 'T';
  put_digits(time.hour, 2, out);
  *out++ = ':';
  put_digits(time.minute, 2, out);
  *out++ = ':';
  put_digits(time.second, 2, out);
  *out++ = '.';
  put_digits(time.millisecond, 3, out);
  *out++ = 'Z';
  *out = '\0';
}

void write_report_event(const event_time& time, const report_snapshot& report, narrow_text& out) {
  json_out json(out);
  begin(json, "report", time);
  json.name("report");
  write_report_value(json, report);
  end(json, out);
}

void write_master_event(const event_time& time, const event_device& device,
                        const report_level& master, narrow_text& out) {
  json_out json(out);
  begin(json, "master", time);
  write_device_name(json, device);
  json.name("master");
  write_master_value(json, master);
  end(json, out);
}

void write_control_event(const event_time& time, const event_device& device,
                         const report_control& control, narrow_text& out) {
  json_out json(out);
  begin(json, "control", time);
  write_device_name(json, device);
  json.name("control");
  write_control_value(json, control);
  end(json, out);
}

void write_session_event(session_event kind, const event_time& time, const event_device& device,
                         const report_session& session, narrow_text& out) {
  const char* const names[] = {"session", "session_opened", "session_closed", "own_device"};
  json_out json(out);
  begin(json, names[static_cast<int>(kind)], time);
  write_device_name(json, device);
  json.name("session");
  write_session_value(json, session);
  end(json, out);
}

void write_default_event(const event_time& time, const event_device& device, bool capture,
                         uint32_t roles, narrow_text& out) {
  json_out json(out);
  begin(json, "default", time);
  json.name("device").open_object();
  json.name("id").string(device.id);
  json.name("name").string(device.name);
  json.name("flow").ascii(capture ? "recording" : "playback");
  json.name("default");
  write_roles_value(json, roles);
  json.close();
  end(json, out);
}

void write_device_active_event(const event_time& time, const report_device& device,
                               narrow_text& out) {
  json_out json(out);
  begin(json, "device_active", time);
  json.name("device");
  write_device_value(json, device);
  end(json, out);
}

void write_device_inactive_event(const event_time& time, const report_other_device& device,
                                 narrow_text& out) {
  json_out json(out);
  begin(json, "device_inactive", time);
  json.name("device");
  write_other_device_value(json, device);
  end(json, out);
}
