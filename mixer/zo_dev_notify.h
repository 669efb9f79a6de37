#pragma once

#include "mixer/zo_i_com_base.h"
#include "mixer/zo_mxr_ca.h"

#include <mmsystem.h>

namespace zolib::mxr {

// The endpoint callback of a mixer, registered on its enumerator: every change of the endpoint
// list (a device added, removed, plugged in or out, enabled or disabled, a new default) posts
// MM_MIXM_LINE_CHANGE to `window` with wParam and lParam 0. The window's owner then looks at
// the devices again, so that several changes before it gets to them cost one look; the ids the
// service passes are not kept, since the message outlives the call.
class zo_mxr_ca::zo_mmn_ntfy final : public zo_i_com_base<IMMNotificationClient, 0> {
public:
  explicit zo_mmn_ntfy(HWND window) : window(window) {}

  HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR device_id, DWORD new_state) override;
  HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR device_id) override;
  HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR device_id) override;
  HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role,
                                                   LPCWSTR default_device_id) override;
  // A property (a name, a format) changes no device's presence: nothing is posted.
  HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR device_id,
                                                   const PROPERTYKEY key) override;

private:
  ~zo_mmn_ntfy() override = default;

  const HWND window;
};

} // namespace zolib::mxr
