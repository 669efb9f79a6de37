#include "front/watch.h"

#include "front/console.h"

#include <mmsystem.h>

#include <atomic>
#include <memory>
#include <vector>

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

class watch {
public:
  watch(command_state& state, HWND window);

  bool empty() const { return controls.empty(); }
  // The status line of every control in order: false when standard output fails.
  bool print_all();
  // The message loop up to the quit: 0, or 40008 when standard output fails.
  uint32_t run();

private:
  static constexpr size_t no_device = static_cast<size_t>(-1);

  struct watched_control {
    std::unique_ptr<zo_mxr::zo_ctl> control;
    size_t device;
    bool pending = false;
  };

  void add_device(zo_mxr::zo_dev* device);
  // Marks the control that owns a change message; any other message is dispatched.
  void take(const MSG& message);
  bool print(watched_control& watched);
  bool print_pending();

  command_state& state;
  // Declared before the controls, so that it goes after them: a device outlives its controls.
  std::vector<std::unique_ptr<zo_mxr::zo_dev>> devices;
  std::vector<watched_control> controls;
  // Controls with a change not printed yet, in the order their first change came.
  std::vector<size_t> pending;
  size_t last_device_line = no_device;
};

watch::watch(command_state& state, HWND window) : state(state) {
  if (state.device) {
    // The same lookup as the argument that chose the device, now with the window; that
    // argument printed the device line already.
    add_device(state.mixer->get_device_by_name(
        state.device_query.length() ? state.device_query.text() : nullptr, window));
    last_device_line = 0;
    return;
  }
  const uint32_t count = state.mixer->get_device_count();
  for (uint32_t index = 0; index < count; ++index)
    add_device(state.mixer->get_device_by_index(index, window));
}

void watch::add_device(zo_mxr::zo_dev* found) {
  if (!found)
    return;
  devices.emplace_back(found);
  const size_t device = devices.size() - 1;
  const auto add = [&](zo_mxr::zo_ctl* control) {
    if (control)
      controls.push_back({std::unique_ptr<zo_mxr::zo_ctl>(control), device});
  };
  add(found->get_control(zolib::mxr::select_master, state.device_id, 0));
  const uint32_t units = found->get_unit_count(state.device_id);
  for (uint32_t number = 0; number < units; ++number)
    add(found->get_control(zolib::mxr::select_number, state.device_id, number));
}

bool watch::print(watched_control& watched) {
  watched.pending = false;
  if (watched.device != last_device_line) {
    if (!write_device_line(state, devices[watched.device]->get_name()))
      return false;
    last_device_line = watched.device;
  }
  zo_mxr::zo_ctl& control = *watched.control;
  const bool muted = control.get_mute();
  const int32_t volume = control.get_volume();
  return write_status_line(state, control.get_name(), volume, muted);
}

bool watch::print_all() {
  for (watched_control& watched : controls)
    if (!print(watched))
      return false;
  return true;
}

void watch::take(const MSG& message) {
  if (message.message != MM_MIXM_CONTROL_CHANGE) {
    DispatchMessageW(&message);
    return;
  }
  for (size_t i = 0; i < controls.size(); ++i) {
    watched_control& watched = controls[i];
    if (!watched.control->is_own_notification(message.message, message.wParam))
      continue;
    if (!watched.pending) {
      watched.pending = true;
      pending.push_back(i);
    }
    return;
  }
}

bool watch::print_pending() {
  for (const size_t i : pending)
    if (!print(controls[i]))
      return false;
  pending.clear();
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
