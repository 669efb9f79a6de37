#include "front/watch/watch.h"

#include "base/grow_list.h"
#include "front/console.h"
#include "front/ending.h"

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
  // Changed since it was last printed; queued behind the controls changed before it.
  bool pending = false;
  watched_control* next_pending = nullptr;
};

struct watched_device {
  // Declared before the controls, so that it goes after them: a device outlives its controls.
  std::unique_ptr<zo_mxr::zo_dev> device;
  std::unique_ptr<watched_control[]> controls;
  uint32_t control_count = 0;
  // Its controls are taken; false while its endpoint is not active.
  bool present = true;
};

class watch {
public:
  watch(command_state& state, HWND window);

  bool empty() const;
  // Some control registered a change callback.
  bool hears_changes() const;
  // The status line of every control in order: false when standard output fails.
  bool print_all();
  // The message loop up to the quit: 0, or 40008 when standard output fails.
  uint32_t run();
  // Lets go of every control and device; the watch then has nothing left.
  void release();

private:
  // The device's master and numbered controls.
  void take_controls(watched_device& watched);
  void drop_controls(watched_device& watched);
  // A new entry for a device that is there; null for none.
  watched_device* add_device(std::unique_ptr<zo_mxr::zo_dev> device);
  // Queues the control that owns a change message; notes a change of the endpoints; any other
  // message is dispatched.
  void take(const MSG& message);
  // The control's status line, after the device line when due; no line when a read failed.
  bool print(watched_control& watched);
  bool print_device(watched_device& watched);
  bool print_pending();
  // Whether the device's first control still reads.
  static bool answers(watched_device& watched);
  // Devices that went stop being read; devices that came back, and with every device watched
  // devices that are new, are taken and printed in full.
  bool look_at_devices();

  command_state& state;
  HWND window;
  // Every active device, those that come later included; else the one chosen before.
  bool every_device = false;
  grow_list<std::unique_ptr<watched_device>> devices;
  watched_control* first_pending = nullptr;
  watched_control* last_pending = nullptr;
  const watched_device* last_device_line = nullptr;
  // The endpoints changed, or a read failed: look at the devices before the next line.
  bool devices_changed = false;
};

watch::watch(command_state& state, HWND window) : state(state), window(window) {
  if (state.device) {
    // The same lookup as the argument that chose the device, now with the window; that
    // argument printed the device line already.
    last_device_line = add_device(state.mixer->get_device_by_name(
        state.device_query.length() ? state.device_query.text() : nullptr, window));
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
  const auto add = [&](std::unique_ptr<zo_mxr::zo_ctl> control) {
    if (!control)
      return;
    watched_control& slot = watched.controls[watched.control_count++];
    slot.control = std::move(control);
    slot.owner = &watched;
  };
  add(device->get_control(zolib::mxr::select_master, state.device_id, 0));
  for (uint32_t number = 0; number < units; ++number)
    add(list->get_control(number));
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
  watched.present = false;
}

void watch::release() {
  every_device = false;
  first_pending = nullptr;
  last_pending = nullptr;
  last_device_line = nullptr;
  while (devices.size() > 0)
    devices.remove_last();
}

bool watch::empty() const {
  for (uint32_t d = 0; d < devices.size(); ++d)
    if (devices[d]->control_count > 0)
      return false;
  return true;
}

bool watch::hears_changes() const {
  for (uint32_t d = 0; d < devices.size(); ++d)
    for (uint32_t c = 0; c < devices[d]->control_count; ++c)
      if (devices[d]->controls[c].control->hears_changes())
        return true;
  return false;
}

bool watch::print(watched_control& watched) {
  int32_t volume = 0;
  bool muted = false;
  // An endpoint that has gone answers with errors: its preset values are no state to print,
  // and its device needs a look.
  if (!watched.control->read_state(volume, muted)) {
    devices_changed = true;
    return true;
  }
  if (watched.owner != last_device_line) {
    if (!write_device_line(state, watched.owner->device->get_name()))
      return false;
    last_device_line = watched.owner;
  }
  return write_status_line(state, watched.control->get_name(), volume, muted);
}

bool watch::print_device(watched_device& watched) {
  for (uint32_t c = 0; c < watched.control_count; ++c)
    if (!print(watched.controls[c]))
      return false;
  return true;
}

bool watch::print_all() {
  for (uint32_t d = 0; d < devices.size(); ++d)
    if (!print_device(*devices[d]))
      return false;
  return true;
}

void watch::take(const MSG& message) {
  if (message.message == MM_MIXM_LINE_CHANGE) {
    devices_changed = true;
    return;
  }
  if (message.message != MM_MIXM_CONTROL_CHANGE) {
    DispatchMessageW(&message);
    return;
  }
  for (uint32_t d = 0; d < devices.size(); ++d)
    for (uint32_t c = 0; c < devices[d]->control_count; ++c) {
      watched_control& watched = devices[d]->controls[c];
      if (!watched.control->is_own_notification(message.message, message.wParam))
        continue;
      if (!watched.pending) {
        watched.pending = true;
        (last_pending ? last_pending->next_pending : first_pending) = &watched;
        last_pending = &watched;
      }
      return;
    }
}

bool watch::print_pending() {
  while (watched_control* watched = first_pending) {
    first_pending = watched->next_pending;
    if (!first_pending)
      last_pending = nullptr;
    watched->pending = false;
    watched->next_pending = nullptr;
    if (!print(*watched))
      return false;
  }
  return true;
}

bool watch::answers(watched_device& watched) {
  int32_t volume = 0;
  bool muted = false;
  return watched.control_count == 0 || watched.controls[0].control->read_state(volume, muted);
}

bool watch::look_at_devices() {
  devices_changed = false;
  const uint32_t known = devices.size();
  for (uint32_t d = 0; d < known; ++d) {
    watched_device& watched = *devices[d];
    const bool active = watched.device->is_active();
    if (watched.present && !active) {
      drop_controls(watched);
    } else if (active && (!watched.present || !answers(watched))) {
      // Back, or gone and back before this look (its controls answer no more): taken anew.
      if (watched.present)
        drop_controls(watched);
      take_controls(watched);
      // Back with controls taken anew: its lines are a new start.
      last_device_line = nullptr;
      if (!print_device(watched))
        return false;
    }
  }
  if (!every_device)
    return true;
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
    if (!print_device(*added))
      return false;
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

} // namespace

uint32_t run_watch(command_state& state) {
  watch_run run{state};
  const loop_ending ending(release_run, &run);
  if (!ending.window())
    return result_control_failed;
  // Devices that come, go or come back; without it the watch still hears its controls.
  state.mixer->notify_devices(ending.window());
  watch watched(state, ending.window());
  run.watched = &watched;
  const uint32_t result = watch_until_the_end(watched);
  ending.set_exit_code(result);
  run.watched = nullptr;
  if (state.mixer)
    state.mixer->notify_devices(nullptr);
  return result;
}
