#include "mixer/zo_dev_notify.h"

#include "mixer/zo_session_notify.h"

#include <utility>

namespace zolib::mxr {

namespace {

// Runs on the service's thread: only posts, so that it never waits for the window's thread.
HRESULT post_line_change(HWND window) {
  PostMessageW(window, MM_MIXM_LINE_CHANGE, 0, 0);
  return S_OK;
}

} // namespace

HRESULT zo_mxr_ca::zo_mmn_ntfy::OnDeviceStateChanged(LPCWSTR, DWORD) {
  return post_line_change(window);
}

HRESULT zo_mxr_ca::zo_mmn_ntfy::OnDeviceAdded(LPCWSTR) {
  return post_line_change(window);
}

HRESULT zo_mxr_ca::zo_mmn_ntfy::OnDeviceRemoved(LPCWSTR) {
  return post_line_change(window);
}

HRESULT zo_mxr_ca::zo_mmn_ntfy::OnDefaultDeviceChanged(EDataFlow, ERole, LPCWSTR) {
  return post_line_change(window);
}

HRESULT zo_mxr_ca::zo_mmn_ntfy::OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) {
  return S_OK;
}

bool zo_mxr_ca::notify_devices(HWND window) {
  // The old registration goes first, so that no callback posts to a window given up; a
  // refusal leaves nothing else to do, and the callback goes all the same.
  if (device_callback) {
    enumerator->UnregisterEndpointNotificationCallback(device_callback.get());
    device_callback.reset();
  }
  if (!window || !open_enumerator())
    return false;
  zo_com_ptr<zo_mmn_ntfy> callback;
  callback.attach(new zo_mmn_ntfy(window));
  if (FAILED(enumerator->RegisterEndpointNotificationCallback(callback.get())))
    return false;
  device_callback = std::move(callback);
  return true;
}

zo_mxr_ca::~zo_mxr_ca() {
  notify_sessions(nullptr);
  notify_devices(nullptr);
}

} // namespace zolib::mxr
