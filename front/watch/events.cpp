#include "front/watch/events.h"

#include "front/console.h"
#include "front/report/report.h"
#include "front/watch/event_lines.h"
#include "front/watch/watch.h"

using zolib::mxr::zo_mxr;

namespace {

event_time time_now() {
  SYSTEMTIME now = {};
  GetSystemTime(&now);
  event_time time;
  time.year = now.wYear;
  time.month = now.wMonth;
  time.day = now.wDay;
  time.hour = now.wHour;
  time.minute = now.wMinute;
  time.second = now.wSecond;
  time.millisecond = now.wMilliseconds;
  return time;
}

event_device named(zo_mxr::zo_dev& device) {
  return event_device{device.get_id(), device.get_name()};
}

class event_writer final : public watch_writer {
public:
  explicit event_writer(command_state& state) : state(state) {}

  bool follows_sessions() const override { return true; }
  void chosen_device(zo_mxr::zo_dev&) override {}

  bool begin() override {
    report_snapshot snapshot;
    take_report_snapshot(*state.mixer, snapshot);
    narrow_text line;
    write_report_event(time_now(), snapshot, line);
    return put(line);
  }

  // The report line holds every control's state at the start, and a device's line its
  // controls when it becomes active: only changes have lines of their own.
  bool control(zo_mxr::zo_dev& device, zo_mxr::zo_ctl& control, uint32_t number, int32_t volume,
               bool muted, reason why) override {
    if (why != reason::changed)
      return true;
    narrow_text line;
    const bool master = number == master_number;
    report_control item;
    item.number = master ? 0 : number;
    item.name.assign(control.get_name());
    take_level(control, master, item.level);
    // The state the watch read, both reads of which succeeded.
    item.level.volume = volume;
    item.level.mute = item.level.has_mute && muted;
    if (master)
      write_master_event(time_now(), named(device), item.level, line);
    else
      write_control_event(time_now(), named(device), item, line);
    return put(line);
  }

  bool device_active(zo_mxr::zo_dev& device) override {
    report_device entry;
    take_device_snapshot(*state.mixer, device, entry);
    narrow_text line;
    write_device_active_event(time_now(), entry, line);
    return put(line);
  }

  bool device_inactive(zo_mxr::zo_dev& device, uint32_t device_state) override {
    report_other_device entry;
    entry.id.assign(device.get_id());
    entry.name.assign(device.get_name());
    entry.capture = device.is_capture();
    entry.state = device_state;
    narrow_text line;
    write_device_inactive_event(time_now(), entry, line);
    return put(line);
  }

  bool defaults(zo_mxr::zo_dev& device, uint32_t roles) override {
    narrow_text line;
    write_default_event(time_now(), named(device), device.is_capture(), roles, line);
    return put(line);
  }

  bool session(zo_mxr::zo_dev& device, const report_session& session, session_news news) override {
    const session_event kinds[] = {session_event::opened, session_event::changed,
                                   session_event::closed, session_event::own_device};
    narrow_text line;
    write_session_event(kinds[static_cast<int>(news)], time_now(), named(device), session, line);
    return put(line);
  }

private:
  // UTF-8 whatever the console's code page, flushed with the line.
  static bool put(const narrow_text& line) { return write_raw(line.text(), line.length()); }

  command_state& state;
};

} // namespace

uint32_t run_events(command_state& state) {
  event_writer writer(state);
  return run_watch_with(state, writer);
}
