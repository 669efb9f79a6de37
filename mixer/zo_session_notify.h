#pragma once

#include "base/grow_list.h"
#include "mixer/zo_i_com_base.h"
#include "mixer/zo_mxr_ca.h"

#include <audiopolicy.h>

namespace zolib::mxr {

// Runs on the service's thread: every new session on the manager of the endpoint it is
// registered for posts session_created_message to `window`, with the session's process and tag.
// The session is not kept: the window's owner lists the sessions again, so that several sessions
// before it gets to them cost one listing; what the message carries tells which program's
// process opened one, so that a session that closed and opened again counts as new.
class zo_mxr_ca::zo_session_ntfy final : public zo_i_com_base<IAudioSessionNotification, 0> {
public:
  zo_session_ntfy(HWND window, const wchar_t* endpoint_id) : window(window) {
    this->endpoint_id.assign(endpoint_id);
  }

  HRESULT STDMETHODCALLTYPE OnSessionCreated(IAudioSessionControl* session) override;

private:
  ~zo_session_ntfy() override = default;

  const HWND window;
  wide_text endpoint_id;
};

// The session callbacks of a mixer. The service calls them only for a registration made in a
// multithreaded apartment, and the program's own thread is a single-threaded one (the dialog
// needs it), so a thread of the multithreaded apartment makes its own enumerator, registers one
// callback on the session manager of every active endpoint, each after listing the manager's
// sessions once (the service tells of new sessions only from then on), and holds them until the
// watch ends; then it unregisters and releases everything on the same thread.
class zo_mxr_ca::zo_session_watch {
public:
  // make and context: the mixer's, so that the doubles stand in for the enumerator too; it is
  // made and used on the thread alone, as nothing says that one made in another apartment may
  // be used there.
  zo_session_watch(enumerator_maker make, void* context, HWND window);
  zo_session_watch(const zo_session_watch&) = delete;
  zo_session_watch& operator=(const zo_session_watch&) = delete;
  // Ends the thread once it has let go of everything.
  ~zo_session_watch();

  // Starts the thread and waits for its registrations: true when a manager took one.
  bool start();

private:
  struct registration {
    zo_com_ptr<IAudioSessionManager2> manager;
    zo_com_ptr<zo_session_ntfy> callback;
  };

  static DWORD WINAPI thread_main(void* parameter);
  // On the thread: the count of managers that took a callback.
  uint32_t register_all();
  void unregister_all();

  const enumerator_maker make;
  void* const context;
  const HWND window;
  HANDLE thread = nullptr;
  HANDLE stop = nullptr;
  HANDLE ready = nullptr;
  uint32_t registered = 0;
  // The thread's alone, from its start to its end.
  zo_com_ptr<IMMDeviceEnumerator> enumerator;
  grow_list<registration> registrations;
};

} // namespace zolib::mxr
