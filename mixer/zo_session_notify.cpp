#include "mixer/zo_session_notify.h"

#include "mixer/zo_mxr_ca_session.h"

#include <utility>

namespace zolib::mxr {

HRESULT zo_mxr_ca::zo_session_ntfy::OnSessionCreated(IAudioSessionControl* session) {
  // Named and checked as a listing names it, so that the window's owner can tell it among
  // the sessions it saw; a session that cannot say is told of all the same.
  session_entry entry;
  if (session)
    entry.control = try_query<IAudioSessionControl2>(session);
  DWORD process_id = 0;
  if (entry.control) {
    if (FAILED(entry.control->GetProcessId(&process_id)))
      process_id = 0;
    entry.process_id = process_id;
    read_session_name(entry);
  }
  // Only posts, so that it never waits for the window's thread.
  PostMessageW(window, session_created_message, entry.process_id,
               session_tag(endpoint_id.text(), entry.name.text()));
  return S_OK;
}

zo_mxr_ca::zo_session_watch::zo_session_watch(enumerator_maker make, void* context, HWND window)
    : make(make), context(context), window(window) {}

zo_mxr_ca::zo_session_watch::~zo_session_watch() {
  if (thread) {
    SetEvent(stop);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  for (const HANDLE event : {stop, ready})
    if (event)
      CloseHandle(event);
}

bool zo_mxr_ca::zo_session_watch::start() {
  stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!stop || !ready)
    return false;
  thread = CreateThread(nullptr, 0, &zo_session_watch::thread_main, this, 0, nullptr);
  if (!thread)
    return false;
  // A thread that ends without a word registered nothing.
  const HANDLE either[] = {ready, thread};
  WaitForMultipleObjects(2, either, FALSE, INFINITE);
  return registered != 0;
}

DWORD WINAPI zo_mxr_ca::zo_session_watch::thread_main(void* parameter) {
  auto& self = *static_cast<zo_session_watch*>(parameter);
  const bool apartment = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  self.registered = apartment ? self.register_all() : 0;
  const bool holds = self.registered != 0;
  // The count is read after this, by the thread that waits for it.
  SetEvent(self.ready);
  if (holds)
    WaitForSingleObject(self.stop, INFINITE);
  self.unregister_all();
  if (apartment)
    CoUninitialize();
  return 0;
}

uint32_t zo_mxr_ca::zo_session_watch::register_all() {
  enumerator.attach(make(context));
  zo_com_ptr<IMMDeviceCollection> collection;
  UINT count = 0;
  if (!enumerator ||
      FAILED(enumerator->EnumAudioEndpoints(eAll, DEVICE_STATE_ACTIVE, collection.put())) ||
      !collection || FAILED(collection->GetCount(&count)))
    return 0;
  uint32_t taken = 0;
  for (UINT index = 0; index < count; ++index) {
    zo_com_ptr<IMMDevice> endpoint;
    if (FAILED(collection->Item(index, endpoint.put())) || !endpoint)
      continue;
    // Without its id, a session there could not be told from one elsewhere.
    zo_co_task_text id;
    if (FAILED(endpoint->GetId(id.put())) || !id.get())
      continue;
    zo_com_ptr<IAudioSessionManager2> manager;
    if (FAILED(endpoint->Activate(__uuidof(IAudioSessionManager2), CLSCTX_ALL, nullptr,
                                  manager.put_void())) ||
        !manager)
      continue;
    // New sessions are told of only once the sessions have been listed and counted.
    zo_com_ptr<IAudioSessionEnumerator> listing;
    int listed = 0;
    if (FAILED(manager->GetSessionEnumerator(listing.put())) || !listing ||
        FAILED(listing->GetCount(&listed)))
      continue;
    listing.reset();
    zo_com_ptr<zo_session_ntfy> callback;
    callback.attach(new zo_session_ntfy(window, id.get()));
    if (FAILED(manager->RegisterSessionNotification(callback.get())))
      continue;
    registration& entry = registrations.add();
    entry.manager = std::move(manager);
    entry.callback = std::move(callback);
    ++taken;
  }
  return taken;
}

void zo_mxr_ca::zo_session_watch::unregister_all() {
  while (registrations.size() > 0) {
    registration& last = registrations[registrations.size() - 1];
    last.manager->UnregisterSessionNotification(last.callback.get());
    registrations.remove_last();
  }
  enumerator.reset();
}

bool zo_mxr_ca::notify_sessions(HWND window) {
  // The old callbacks go first, so that none posts to a window given up.
  session_watch.reset();
  if (!window || !make_enumerator)
    return false;
  std::unique_ptr<zo_session_watch> started(
      new zo_session_watch(make_enumerator, maker_context, window));
  if (!started->start())
    return false;
  session_watch = std::move(started);
  return true;
}

} // namespace zolib::mxr
