#include "front/watch.h"

#include "front/console.h"

#include <mmsystem.h>

#include <atomic>
#include <memory>

using zolib::mxr::zo_mxr;

namespace {

// The thread whose loop the console handler ends; 0 while no watch runs.
std::atomic<DWORD> watching_thread{0};

// A window that is never shown: the controls' change callbacks post to it.
class message_window {
public:
  message_window()
      : handle(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr)) {}
  message_window(const message_window&) = delete;
  message_window& operator=(const message_window&) = delete;
  ~message_window() {
    if (handle)
      DestroyWindow(handle);
  }
  HWND get() const { return handle; }

private:
  HWND handle;
};

// The console handler for as long as it lives, aimed at the calling thread. The thread already
// has a message queue (it owns a window), so a quit posted at once is kept for the loop.
class console_handler {
public:
  console_handler() {
    watching_thread.store(GetCurrentThreadId());
    SetConsoleCtrlHandler(watch_console_control, TRUE);
  }
  console_handler(const console_handler&) = delete;
  console_handler& operator=(const console_handler&) = delete;
  ~console_handler() {
    SetConsoleCtrlHandler(watch_console_control, FALSE);
    watching_thread.store(0);
  }
};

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
};

class watch {
public:
  watch(command_state& state, HWND window);

  bool empty() const;
  // The status line of every control in order: false when standard output fails.
  bool print_all();
  // The message loop up to the quit: 0, or 40008 when standard output fails.
  uint32_t run();

private:
  // The device's master and numbered controls; a device that is not there adds nothing.
  void take_device(watched_device& watched, zo_mxr::zo_dev* device);
  // Queues the control that owns a change message; any other message is dispatched.
  void take(const MSG& message);
  bool print(watched_control& watched);
  bool print_pending();

  command_state& state;
  std::unique_ptr<watched_device[]> devices;
  uint32_t device_count = 0;
  watched_control* first_pending = nullptr;
  watched_control* last_pending = nullptr;
  const watched_device* last_device_line = nullptr;
};

watch::watch(command_state& state, HWND window) : state(state) {
  if (state.device) {
    devices.reset(new watched_device[1]);
    device_count = 1;
    // The same lookup as the argument that chose the device, now with the window; that
    // argument printed the device line already.
    take_device(devices[0],
                state.mixer->get_device_by_name(
                    state.device_query.length() ? state.device_query.text() : nullptr, window));
    last_device_line = &devices[0];
    return;
  }
  device_count = state.mixer->get_device_count();
  devices.reset(new watched_device[device_count]);
  for (uint32_t index = 0; index < device_count; ++index)
    take_device(devices[index], state.mixer->get_device_by_index(index, window));
}

void watch::take_device(watched_device& watched, zo_mxr::zo_dev* device) {
  if (!device)
    return;
  watched.device.reset(device);
  const uint32_t units = device->get_unit_count(state.device_id);
  watched.controls.reset(new watched_control[static_cast<size_t>(units) + 1]);
  const auto add = [&](zo_mxr::zo_ctl* control) {
    if (!control)
      return;
    watched_control& slot = watched.controls[watched.control_count++];
    slot.control.reset(control);
    slot.owner = &watched;
  };
  add(device->get_control(zolib::mxr::select_master, state.device_id, 0));
  for (uint32_t number = 0; number < units; ++number)
    add(device->get_control(zolib::mxr::select_number, state.device_id, number));
}

bool watch::empty() const {
  for (uint32_t d = 0; d < device_count; ++d)
    if (devices[d].control_count > 0)
      return false;
  return true;
}

bool watch::print(watched_control& watched) {
  if (watched.owner != last_device_line) {
    if (!write_device_line(state, watched.owner->device->get_name()))
      return false;
    last_device_line = watched.owner;
  }
  zo_mxr::zo_ctl& control = *watched.control;
  const bool muted = control.get_mute();
  const int32_t volume = control.get_volume();
  return write_status_line(state, control.get_name(), volume, muted);
}

bool watch::print_all() {
  for (uint32_t d = 0; d < device_count; ++d)
    for (uint32_t c = 0; c < devices[d].control_count; ++c)
      if (!print(devices[d].controls[c]))
        return false;
  return true;
}

void watch::take(const MSG& message) {
  if (message.message != MM_MIXM_CONTROL_CHANGE) {
    DispatchMessageW(&message);
    return;
  }
  for (uint32_t d = 0; d < device_count; ++d)
    for (uint32_t c = 0; c < devices[d].control_count; ++c) {
      watched_control& watched = devices[d].controls[c];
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
    if (!print_pending())
      return result_output_failed;
    if (quit)
      break;
  }
  return result_ok;
}

} // namespace

uint32_t run_watch(command_state& state) {
  const message_window window;
  if (!window.get())
    return result_control_failed;
  const console_handler handler;
  watch watched(state, window.get());
  if (watched.empty())
    return result_control_failed;
  if (!watched.print_all())
    return result_output_failed;
  return watched.run();
}

BOOL WINAPI watch_console_control(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
    return FALSE;
  const DWORD thread = watching_thread.load();
  if (thread == 0 || !PostThreadMessageW(thread, WM_QUIT, 0, 0))
    return FALSE;
  if (event == CTRL_CLOSE_EVENT)
    // The system ends the process once this returns; the watching thread ends it first, after
    // releasing everything, with its own exit code.
    Sleep(INFINITE);
  return TRUE;
}
