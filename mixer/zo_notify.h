#pragma once

#include "mixer/zo_i_com_base.h"
#include "mixer/zo_mxr_ca.h"

#include <audiopolicy.h>
#include <mmsystem.h>

namespace zolib::mxr {

// The event context of this process's own changes, one for each process: the set calls of a
// control that notifies a window carry it, and that control's callbacks post nothing for a change
// that carries it, so that a program holding levels hears only the changes of others.
const GUID& own_event_context();

// What the set calls of a control of a device with this notify window pass: the own context, or
// none without a window.
inline LPCGUID event_context_for(HWND window) {
  return window ? &own_event_context() : nullptr;
}

// Change callback of a master control, registered on its IAudioEndpointVolume. OnNotify posts
// MM_MIXM_CONTROL_CHANGE to `window` with wParam = `watched` and does nothing else, so the
// service's thread never touches the control.
class zo_mxr_ca::zo_aepv_cb final : public zo_i_com_base<IAudioEndpointVolumeCallback, 0> {
public:
  // `watched` is only posted, never called: no reference is taken.
  zo_aepv_cb(IAudioEndpointVolume* watched, HWND window) : watched(watched), window(window) {}

  HRESULT STDMETHODCALLTYPE OnNotify(AUDIO_VOLUME_NOTIFICATION_DATA* data) override;

private:
  ~zo_aepv_cb() override = default;

  const void* const watched;
  const HWND window;
};

// Change callback of a numbered control, registered on a part for the IID of its
// IAudioVolumeLevel or IAudioMute; posts as zo_aepv_cb does.
class zo_mxr_ca::zo_ctlchg_ntfy final : public zo_i_com_base<IControlChangeNotify, 0> {
public:
  // `watched` is only posted, never called: no reference is taken.
  zo_ctlchg_ntfy(IUnknown* watched, HWND window) : watched(watched), window(window) {}

  HRESULT STDMETHODCALLTYPE OnNotify(DWORD sender_process_id, LPCGUID event_context) override;

private:
  ~zo_ctlchg_ntfy() override = default;

  const void* const watched;
  const HWND window;
};

// Events of one session, registered on its IAudioSessionControl: a change of its level, mute or
// state and its disconnection post as zo_aepv_cb does, with wParam = `watched`; the other
// events change nothing a session control reads.
class zo_mxr_ca::zo_session_events final : public zo_i_com_base<IAudioSessionEvents, 0> {
public:
  // `watched` is only posted, never called: no reference is taken.
  zo_session_events(IAudioSessionControl2* watched, HWND window)
      : watched(watched), window(window) {}

  HRESULT STDMETHODCALLTYPE OnDisplayNameChanged(LPCWSTR name, LPCGUID context) override;
  HRESULT STDMETHODCALLTYPE OnIconPathChanged(LPCWSTR path, LPCGUID context) override;
  HRESULT STDMETHODCALLTYPE OnSimpleVolumeChanged(float level, BOOL mute, LPCGUID context) override;
  HRESULT STDMETHODCALLTYPE OnChannelVolumeChanged(DWORD count, float levels[], DWORD changed,
                                                   LPCGUID context) override;
  HRESULT STDMETHODCALLTYPE OnGroupingParamChanged(LPCGUID grouping, LPCGUID context) override;
  HRESULT STDMETHODCALLTYPE OnStateChanged(AudioSessionState state) override;
  HRESULT STDMETHODCALLTYPE OnSessionDisconnected(AudioSessionDisconnectReason reason) override;

private:
  ~zo_session_events() override = default;

  const void* const watched;
  const HWND window;
};

} // namespace zolib::mxr
