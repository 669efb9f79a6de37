#pragma once

#include "base/grow_list.h"
#include "mixer/zo_i_com_base.h"
#include "mixer/zo_mxr_ca.h"

#include <audiopolicy.h>

namespace zolib::mxr {

// Runs on the service's thread: every new session posts session_created_message to `window`
// with wParam and lParam 0. The session is not kept: the window's owner lists the sessions
// again, so that several sessions before it gets to them cost one listing.
class zo_mxr_ca::zo_session_ntfy final : public zo_i_com_base<IAudioSessionNotification, 0> {
public:
  explicit zo_session_ntfy(HWND window) : window(window) {}

  HRESULT STDMETHODCALLTYPE OnSessionCreated(IAudioSessionControl* session) override;

private:
  ~zo_session_ntfy() override = default;

  const HWND window;
};

// The session callbacks of a mixer. The service calls them only for a registration made in a
// multithreaded apartment, and the program's own thread is a single-threaded one (the dialog
// needs it), so a thread of the multithreaded apartment registers one callback on the session
// manager of every active endpoint, each after listing the manager's sessions once (the
// service tells of new sessions only from then on), and holds them until the watch ends; then
// it unregisters and releases everything on the same thread.
class zo_mxr_ca::zo_session_watch {
public:
  // enumerator: the mixer's, borrowed, so that the doubles stand in for it too. The thread calls
  // it directly, which relies on the system's device enumerator answering on any thread.
  zo_session_watch(IMMDeviceEnumerator* enumerator, HWND window);
  zo_session_watch(const zo_session_watch&) = delete;
  zo_session_watch& operator=(const zo_session_watch&) = delete;
  // Ends the thread once it has let go of everything.
  ~zo_session_watch();

  // Starts the thread and waits for its registrations: true when a manager took one.
  bool start();

private:
  static DWORD WINAPI thread_main(void* parameter);
  // On the thread: the count of managers that took the callback.
  uint32_t register_all();
  void unregister_all();

  IMMDeviceEnumerator* const enumerator;
  const HWND window;
  HANDLE thread = nullptr;
  HANDLE stop = nullptr;
  HANDLE ready = nullptr;
  uint32_t registered = 0;
  // The thread's alone, from its start to its end.
  grow_list<zo_com_ptr<IAudioSessionManager2>> managers;
  zo_com_ptr<zo_session_ntfy> callback;
};

} // namespace zolib::mxr
