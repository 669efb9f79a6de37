#include "front/watch/watch.h"

#include "base/grow_list.h"
#include "front/console.h"
#include "front/ending.h"
#include "front/report/report.h"

#include <mmsystem.h>

#include <cstdio>
#include <cwchar>
#include <memory>

using zolib::mxr::zo_mxr;

namespace {

struct watched_device;

struct watched_control {
  std::unique_ptr<zo_mxr::zo_ctl> control;
  const watched_device* owner = nullptr;
  // Its number among the device's controls; master_number for the master.
  uint32_t number = master_number;
  // Changed since it was last printed; queued behind the controls changed before it.
  bool pending = false;
  watched_control* next_pending = nullptr;
};

// A program's session, followed when the writer asks for sessions.
struct watched_session {
  std::unique_ptr<zo_mxr::zo_ctl> control;
  // What tells it from the device's other sessions from one listing to the next.
  wide_text key;
  // As last told.
  report_session last;
  // Its events told of a change since it was last read.
  bool due = false;
};

struct watched_device {
  // Declared before the controls, so that it goes after them: a device outlives its controls.
  std::unique_ptr<zo_mxr::zo_dev> device;
  std::unique_ptr<watched_control[]> controls;
  uint32_t control_count = 0;
  grow_list<std::unique_ptr<watched_session>> sessions;
  // Its default roles as last told.
  uint32_t roles = 0;
  // Its controls are taken; false while its endpoint is not active.
  bool present = true;
};

bool same_level(const report_session& a, const report_session& b) {
  return a.volume == b.volume && a.mute == b.mute && a.state == b.state &&
         a.has_scalar == b.has_scalar && (!a.has_scalar || a.scalar == b.scalar);
}

bool same_own_devices(const report_session& a, const report_session& b) {
  for (uint32_t role = 0; role < zolib::mxr::role_count; ++role)
    if (std::wcscmp(a.preferred[role].text(), b.preferred[role].text()) != 0)
      return false;
  return true;
}

class watch {
public:
  watch(command_state& state, watch_writer& writer, HWND window);

  bool empty() const;
  // Some control, session or registration will tell of changes.
  bool hears_changes() const;
  // The writer's start and the state of every control in order: false when standard output
  // fails.
  bool print_all();
  // The message loop up to the quit: 0, or 40008 when standard output fails.
  uint32_t run();
  // Lets go of every control and device; the watch then has nothing left.
  void release();

  // The registrations of the devices' and the sessions' notifications took.
  bool devices_heard = false;
  bool sessions_heard = false;

private:
  // The device's master and numbered controls.
  void take_controls(watched_device& watched);
  void drop_controls(watched_device& watched);
  // A new entry for a device that is there; null for none.
  watched_device* add_device(std::unique_ptr<zo_mxr::zo_dev> device);
  // Queues the control that owns a change message; notes a change of the endpoints or the
  // sessions; any other message is dispatched.
  void take(const MSG& message);
  // The control's state to the writer; nothing when a read failed.
  bool print(watched_control& watched, watch_writer::reason why);
  bool print_device(watched_device& watched, watch_writer::reason why);
  bool print_pending();
  // Whether the device's first control still reads.
  static bool answers(watched_device& watched);
  // Devices that went stop being read; devices that came back, and with every device watched
  // devices that are new, are taken and printed in full; then the default roles.
  bool look_at_devices();
  bool look_at_defaults();
  // The platform's state of an endpoint that is not active, by its id; 0 when not listed.
  uint32_t state_of(const wchar_t* id);

  // Sessions, for a writer that follows them: the device's listing now; tell: whether what
  // opened and closed since the last listing is told.
  bool list_sessions(watched_device& watched, bool tell);
  bool list_all_sessions();
  // The sessions whose events came, and with own_devices every session's own devices.
  bool read_sessions(bool own_devices);
  // The session read now; false when it has closed (expired, or no longer read).
  bool read_session(const watched_device& watched, watched_session& session, report_session& now);

  command_state& state;
  watch_writer& writer;
  HWND window;
  const bool with_sessions;
  // Programs' own devices, read with the sessions; null where the platform keeps none.
  std::unique_ptr<zo_mxr::zo_own_devs> own;
  // Every active device, those that come later included; else the one chosen before.
  bool every_device = false;
  grow_list<std::unique_ptr<watched_device>> devices;
  watched_control* first_pending = nullptr;
  watched_control* last_pending = nullptr;
  // The endpoints changed, or a read failed: look at the devices before the next line.
  bool devices_changed = false;
  // A session opened somewhere, or a session's events came.
  bool sessions_opened = false;
  bool sessions_changed = false;
};

watch::watch(command_state& state, watch_writer& writer, HWND window)
    : state(state), writer(writer), window(window), with_sessions(writer.follows_sessions()) {
  if (with_sessions)
    own = state.mixer->get_own_devices();
  if (state.device) {
    // The same lookup as the argument that chose the device, now with the window.
    if (watched_device* chosen = add_device(state.mixer->get_device_by_name(
            state.device_query.length() ? state.device_query.text() : nullptr, window)))
      writer.chosen_device(*chosen->device);
    return;
  }
  every_device = true;
  const uint32_t count = state.mixer->get_device_count();
  for (uint32_t index = 0; index < count; ++index)
    add_device(state.mixer->get_device_by_index(index, window));
}

watched_device* watch::add_device(std::unique_ptr<zo_mxr::zo_dev> device) {
  if (!device)
    return nullptr;
  std::unique_ptr<watched_device>& slot = devices.add();
  slot.reset(new watched_device);
  slot->device = std::move(device);
  take_controls(*slot);
  if (with_sessions)
    slot->roles = state.mixer->get_default_roles(slot->device.get());
  return slot.get();
}

void watch::take_controls(watched_device& watched) {
  zo_mxr::zo_dev* const device = watched.device.get();
  // One look at the topology for every numbered control.
  const std::unique_ptr<zo_mxr::zo_units> list = device->get_units(state.device_id);
  const uint32_t units = list ? list->get_count() : 0;
  watched.controls.reset(new watched_control[static_cast<size_t>(units) + 1]);
  watched.control_count = 0;
  watched.present = true;
  const auto add = [&](std::unique_ptr<zo_mxr::zo_ctl> control, uint32_t number) {
    if (!control)
      return;
    watched_control& slot = watched.controls[watched.control_count++];
    slot.control = std::move(control);
    slot.owner = &watched;
    slot.number = number;
  };
  add(device->get_control(zolib::mxr::select_master, state.device_id, 0), master_number);
  for (uint32_t number = 0; number < units; ++number)
    add(list->get_control(number), number);
}

void watch::drop_controls(watched_device& watched) {
  // The queue loses the device's controls before they go.
  watched_control** link = &first_pending;
  last_pending = nullptr;
  while (watched_control* queued = *link) {
    if (queued->owner == &watched) {
      *link = queued->next_pending;
      queued->pending = false;
      queued->next_pending = nullptr;
    } else {
      last_pending = queued;
      link = &queued->next_pending;
    }
  }
  watched.controls.reset();
  watched.control_count = 0;
  watched.sessions.clear();
  watched.present = false;
}

void watch::release() {
  every_device = false;
  first_pending = nullptr;
  last_pending = nullptr;
  devices.clear();
  own.reset();
}

bool watch::empty() const {
  for (uint32_t d = 0; d < devices.size(); ++d)
    if (devices[d]->control_count > 0)
      return false;
  return true;
}

bool watch::hears_changes() const {
  for (uint32_t d = 0; d < devices.size(); ++d) {
    for (uint32_t c = 0; c < devices[d]->control_count; ++c)
      if (devices[d]->controls[c].control->hears_changes())
        return true;
    for (uint32_t s = 0; s < devices[d]->sessions.size(); ++s)
      if (devices[d]->sessions[s]->control->hears_changes())
        return true;
  }
  // A writer that follows sessions also hears the endpoints and the sessions that open.
  return with_sessions && (devices_heard || sessions_heard);
}

bool watch::print(watched_control& watched, watch_writer::reason why) {
  int32_t volume = 0;
  bool muted = false;
  // An endpoint that has gone answers with errors: its preset values are no state to print,
  // and its device needs a look.
  if (!watched.control->read_state(volume, muted)) {
    devices_changed = true;
    return true;
  }
  return writer.control(*watched.owner->device, *watched.control, watched.number, volume, muted,
                        why);
}

bool watch::print_device(watched_device& watched, watch_writer::reason why) {
  for (uint32_t c = 0; c < watched.control_count; ++c)
    if (!print(watched.controls[c], why))
      return false;
  return true;
}

bool watch::print_all() {
  if (!writer.begin())
    return false;
  for (uint32_t d = 0; d < devices.size(); ++d)
    if (!print_device(*devices[d], watch_writer::reason::start))
      return false;
  for (uint32_t d = 0; with_sessions && d < devices.size(); ++d)
    list_sessions(*devices[d], false);
  return true;
}

void watch::take(const MSG& message) {
  if (message.message == MM_MIXM_LINE_CHANGE) {
    devices_changed = true;
    return;
  }
  if (message.message == zolib::mxr::session_created_message) {
    sessions_opened = true;
    return;
  }
  if (message.message != MM_MIXM_CONTROL_CHANGE) {
    DispatchMessageW(&message);
    return;
  }
  for (uint32_t d = 0; d < devices.size(); ++d) {
    watched_device& device = *devices[d];
    for (uint32_t c = 0; c < device.control_count; ++c) {
      watched_control& watched = device.controls[c];
      if (!watched.control->is_own_notification(message.message, message.wParam))
        continue;
      if (!watched.pending) {
        watched.pending = true;
        (last_pending ? last_pending->next_pending : first_pending) = &watched;
        last_pending = &watched;
      }
      return;
    }
    for (uint32_t s = 0; s < device.sessions.size(); ++s) {
      watched_session& session = *device.sessions[s];
      if (session.control->is_own_notification(message.message, message.wParam)) {
        session.due = true;
        sessions_changed = true;
        return;
      }
    }
  }
}

bool watch::print_pending() {
  while (watched_control* watched = first_pending) {
    first_pending = watched->next_pending;
    if (!first_pending)
      last_pending = nullptr;
    watched->pending = false;
    watched->next_pending = nullptr;
    if (!print(*watched, watch_writer::reason::changed))
      return false;
  }
  return true;
}

bool watch::answers(watched_device& watched) {
  int32_t volume = 0;
  bool muted = false;
  return watched.control_count == 0 || watched.controls[0].control->read_state(volume, muted);
}

uint32_t watch::state_of(const wchar_t* id) {
  grow_list<report_other_device> others;
  state.mixer->take_other_devices(others);
  for (uint32_t i = 0; i < others.size(); ++i)
    if (std::wcscmp(others[i].id.text(), id) == 0)
      return others[i].state;
  return 0;
}

bool watch::look_at_devices() {
  devices_changed = false;
  bool moved = false;
  const uint32_t known = devices.size();
  for (uint32_t d = 0; d < known; ++d) {
    watched_device& watched = *devices[d];
    const bool active = watched.device->is_active();
    if (watched.present && !active) {
      drop_controls(watched);
      moved = true;
      if (!writer.device_inactive(*watched.device, state_of(watched.device->get_id())))
        return false;
    } else if (active && (!watched.present || !answers(watched))) {
      // Back, or gone and back before this look (its controls answer no more): taken anew.
      if (watched.present)
        drop_controls(watched);
      take_controls(watched);
      moved = true;
      // Its line tells its roles as they are now.
      if (with_sessions)
        watched.roles = state.mixer->get_default_roles(watched.device.get());
      if (!writer.device_active(*watched.device) ||
          !print_device(watched, watch_writer::reason::taken))
        return false;
      if (with_sessions)
        list_sessions(watched, false);
    }
  }
  if (every_device) {
    const uint32_t count = state.mixer->get_device_count();
    for (uint32_t index = 0; index < count; ++index) {
      std::unique_ptr<zo_mxr::zo_dev> device = state.mixer->get_device_by_index(index, window);
      if (!device)
        continue;
      bool watched_already = false;
      for (uint32_t d = 0; d < devices.size() && !watched_already; ++d)
        watched_already = std::wcscmp(devices[d]->device->get_id(), device->get_id()) == 0;
      if (watched_already)
        continue;
      watched_device* added = add_device(std::move(device));
      moved = true;
      if (!writer.device_active(*added->device) ||
          !print_device(*added, watch_writer::reason::taken))
        return false;
      if (with_sessions)
        list_sessions(*added, false);
    }
  }
  if (!with_sessions)
    return true;
  // Endpoints that came have session managers of their own.
  if (moved)
    sessions_heard = state.mixer->notify_sessions(window);
  return look_at_defaults();
}

bool watch::look_at_defaults() {
  const uint32_t count = devices.size();
  std::unique_ptr<uint32_t[]> roles(new uint32_t[count]);
  // Per flow, the roles some device gained: a device that only lost them to it needs no line.
  uint32_t gained[2] = {0, 0};
  for (uint32_t d = 0; d < count; ++d) {
    watched_device& watched = *devices[d];
    // A device that is not there keeps what was told of it: its return tells its roles.
    roles[d] =
        watched.present ? state.mixer->get_default_roles(watched.device.get()) : watched.roles;
    gained[watched.device->is_capture() ? 1 : 0] |= roles[d] & ~watched.roles;
  }
  for (uint32_t d = 0; d < count; ++d) {
    watched_device& watched = *devices[d];
    const uint32_t before = watched.roles;
    watched.roles = roles[d];
    if (!watched.present || roles[d] == before)
      continue;
    const uint32_t lost = before & ~roles[d];
    const bool only_lost = (roles[d] & ~before) == 0;
    if (only_lost && (lost & ~gained[watched.device->is_capture() ? 1 : 0]) == 0)
      continue;
    if (!writer.defaults(*watched.device, roles[d]))
      return false;
  }
  return true;
}

bool watch::read_session(const watched_device& watched, watched_session& session,
                         report_session& now) {
  take_session(own.get(), watched.device->is_capture(), *session.control, now);
  return now.state != zolib::mxr::session_state_expired &&
         now.state != zolib::mxr::session_state_unknown;
}

bool watch::list_sessions(watched_device& watched, bool tell) {
  grow_list<std::unique_ptr<watched_session>> listed;
  const std::unique_ptr<zo_mxr::zo_sessions> sessions =
      watched.present ? watched.device->get_sessions(0) : nullptr;
  const uint32_t count = sessions ? sessions->get_count() : 0;
  for (uint32_t number = 0; number < count; ++number) {
    std::unique_ptr<zo_mxr::zo_ctl> control = sessions->get_control(number);
    if (!control)
      continue;
    wide_text key;
    zolib::mxr::session_key_of(*control, key);
    // One known already stays as it is, with its events.
    bool known = false;
    for (uint32_t s = 0; s < watched.sessions.size() && !known; ++s) {
      std::unique_ptr<watched_session>& old = watched.sessions[s];
      if (old && std::wcscmp(old->key.text(), key.text()) == 0) {
        listed.add() = std::move(old);
        known = true;
      }
    }
    if (known)
      continue;
    std::unique_ptr<watched_session>& entry = listed.add();
    entry.reset(new watched_session);
    entry->control = std::move(control);
    entry->key = key;
    read_session(watched, *entry, entry->last);
    if (tell && !writer.session(*watched.device, entry->last, watch_writer::session_news::opened))
      return false;
  }
  for (uint32_t s = 0; s < watched.sessions.size(); ++s) {
    if (!watched.sessions[s] || !tell)
      continue;
    watched.sessions[s]->last.state = zolib::mxr::session_state_expired;
    if (!writer.session(*watched.device, watched.sessions[s]->last,
                        watch_writer::session_news::closed))
      return false;
  }
  watched.sessions = std::move(listed);
  return true;
}

bool watch::list_all_sessions() {
  sessions_opened = false;
  for (uint32_t d = 0; d < devices.size(); ++d)
    if (devices[d]->present && !list_sessions(*devices[d], true))
      return false;
  return true;
}

bool watch::read_sessions(bool own_devices) {
  sessions_changed = false;
  for (uint32_t d = 0; d < devices.size(); ++d) {
    watched_device& watched = *devices[d];
    grow_list<std::unique_ptr<watched_session>> kept;
    for (uint32_t s = 0; s < watched.sessions.size(); ++s) {
      std::unique_ptr<watched_session>& session = watched.sessions[s];
      if (!session->due && !own_devices) {
        kept.add() = std::move(session);
        continue;
      }
      session->due = false;
      report_session now;
      if (!read_session(watched, *session, now)) {
        session->last.state = zolib::mxr::session_state_expired;
        if (!writer.session(*watched.device, session->last, watch_writer::session_news::closed))
          return false;
        continue;
      }
      const bool level_moved = !same_level(now, session->last);
      const bool own_moved = !same_own_devices(now, session->last);
      session->last = now;
      if (level_moved && !writer.session(*watched.device, now, watch_writer::session_news::changed))
        return false;
      if (own_moved &&
          !writer.session(*watched.device, now, watch_writer::session_news::own_device))
        return false;
      kept.add() = std::move(session);
    }
    watched.sessions = std::move(kept);
  }
  return true;
}

uint32_t watch::run() {
  MSG message = {};
  // GetMessageW gives 0 for the quit and -1 when it fails; either ends the watch.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    take(message);
    // What is queued already joins this round, so that a burst of changes of one control gives
    // one line, read after its last change.
    bool quit = false;
    while (!quit && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT)
        quit = true;
      else
        take(message);
    }
    // The endpoints first: a control of a device that went is not read.
    if (devices_changed && !look_at_devices())
      return result_output_failed;
    if (!print_pending())
      return result_output_failed;
    if (with_sessions) {
      // A session that opened or moved may have a new own device: every session is read then.
      const bool opened = sessions_opened;
      if (opened && !list_all_sessions())
        return result_output_failed;
      if ((opened || sessions_changed) && !read_sessions(opened))
        return result_output_failed;
    }
    if (quit)
      break;
  }
  return result_ok;
}

// What the ending releases when the session or the console ends the watch.
struct watch_run {
  command_state& state;
  watch* watched = nullptr;
};

void release_run(void* owner) {
  watch_run& run = *static_cast<watch_run*>(owner);
  if (run.watched)
    run.watched->release();
  run.state.control.reset();
  run.state.device.reset();
  run.state.mixer.reset();
  std::fflush(stdout);
}

uint32_t watch_until_the_end(watch& watched) {
  if (watched.empty())
    return result_control_failed;
  if (!watched.print_all())
    return result_output_failed;
  // Nothing would ever be heard.
  if (!watched.hears_changes())
    return result_control_failed;
  return watched.run();
}

// The status lines: every control's line at the start and when its device is taken anew, and
// one for each change, each after the device line when the device differs from the last one
// printed.
class status_lines final : public watch_writer {
public:
  explicit status_lines(command_state& state) : state(state) {}

  bool follows_sessions() const override { return false; }
  // That argument printed its device line already.
  void chosen_device(zo_mxr::zo_dev& device) override { last_device_line = &device; }
  bool begin() override { return true; }
  bool control(zo_mxr::zo_dev& device, zo_mxr::zo_ctl& control, uint32_t, int32_t volume,
               bool muted, reason) override {
    if (&device != last_device_line) {
      if (!write_device_line(state, device.get_name()))
        return false;
      last_device_line = &device;
    }
    return write_status_line(state, control.get_name(), volume, muted);
  }
  bool device_active(zo_mxr::zo_dev&) override {
    // Back with controls taken anew: its lines are a new start.
    last_device_line = nullptr;
    return true;
  }
  bool device_inactive(zo_mxr::zo_dev&, uint32_t) override { return true; }
  bool defaults(zo_mxr::zo_dev&, uint32_t) override { return true; }
  bool session(zo_mxr::zo_dev&, const report_session&, session_news) override { return true; }

private:
  command_state& state;
  const zo_mxr::zo_dev* last_device_line = nullptr;
};

} // namespace

uint32_t run_watch_with(command_state& state, watch_writer& writer) {
  watch_run run{state};
  const loop_ending ending(release_run, &run);
  if (!ending.window())
    return result_control_failed;
  // Devices that come, go or come back; without it the watch still hears its controls.
  const bool devices_heard = state.mixer->notify_devices(ending.window());
  watch watched(state, writer, ending.window());
  watched.devices_heard = devices_heard;
  if (writer.follows_sessions())
    watched.sessions_heard = state.mixer->notify_sessions(ending.window());
  run.watched = &watched;
  const uint32_t result = watch_until_the_end(watched);
  ending.set_exit_code(result);
  run.watched = nullptr;
  if (state.mixer) {
    state.mixer->notify_sessions(nullptr);
    state.mixer->notify_devices(nullptr);
  }
  return result;
}

uint32_t run_watch(command_state& state) {
  status_lines writer(state);
  return run_watch_with(state, writer);
}
