#include "mixer/zo_notify.h"

#include "mixer/zo_mxr_ca_ctl.h"

namespace zolib::mxr {

namespace {

// The process id tells one process's changes from another's; the rest marks them as quarn's.
// Made at the start, before any thread of the service can ask.
const GUID own_context = {static_cast<unsigned long>(GetCurrentProcessId()),
                          0x7175,
                          0x6172,
                          {0x6e, 0x2d, 0x6f, 0x77, 0x6e, 0x2d, 0x63, 0x78}};

WPARAM value_of(const void* pointer) {
  return reinterpret_cast<WPARAM>(pointer);
}

// Runs on the service's thread: reads only what was fixed at creation, and posts rather than
// sends so that it never waits for the window's thread. A failed post goes unreported. A change
// that this process made itself is no news.
void post_change(HWND window, const void* watched, LPCGUID context = nullptr) {
  if (context && IsEqualGUID(*context, own_event_context()))
    return;
  PostMessageW(window, MM_MIXM_CONTROL_CHANGE, value_of(watched), 0);
}

} // namespace

const GUID& own_event_context() {
  return own_context;
}

HRESULT zo_mxr_ca::zo_aepv_cb::OnNotify(AUDIO_VOLUME_NOTIFICATION_DATA* data) {
  post_change(window, watched, data ? &data->guidEventContext : nullptr);
  return S_OK;
}

HRESULT zo_mxr_ca::zo_ctlchg_ntfy::OnNotify(DWORD, LPCGUID context) {
  post_change(window, watched, context);
  return S_OK;
}

HRESULT zo_mxr_ca::zo_session_events::OnDisplayNameChanged(LPCWSTR, LPCGUID) {
  return S_OK;
}

HRESULT zo_mxr_ca::zo_session_events::OnIconPathChanged(LPCWSTR, LPCGUID) {
  return S_OK;
}

HRESULT zo_mxr_ca::zo_session_events::OnSimpleVolumeChanged(float, BOOL, LPCGUID context) {
  post_change(window, watched, context);
  return S_OK;
}

HRESULT zo_mxr_ca::zo_session_events::OnChannelVolumeChanged(DWORD, float[], DWORD, LPCGUID) {
  return S_OK;
}

HRESULT zo_mxr_ca::zo_session_events::OnGroupingParamChanged(LPCGUID, LPCGUID) {
  return S_OK;
}

HRESULT zo_mxr_ca::zo_session_events::OnStateChanged(AudioSessionState) {
  post_change(window, watched);
  return S_OK;
}

HRESULT zo_mxr_ca::zo_session_events::OnSessionDisconnected(AudioSessionDisconnectReason) {
  post_change(window, watched);
  return S_OK;
}

void zo_mxr_ca::zo_ctl::watch_endpoint(HWND window) {
  endpoint_callback.attach(new zo_aepv_cb(endpoint_volume.get(), window));
  // A failed registration leaves a control that works without notifications.
  if (SUCCEEDED(endpoint_volume->RegisterControlChangeNotify(endpoint_callback.get())))
    registered = true;
}

void zo_mxr_ca::zo_ctl::watch_part(IPart* part, REFIID iid, IUnknown* watched,
                                   zo_com_ptr<zo_ctlchg_ntfy>& slot, HWND window) {
  slot.attach(new zo_ctlchg_ntfy(watched, window));
  if (SUCCEEDED(part->RegisterControlChangeCallback(iid, slot.get())))
    registered = true;
}

zo_mxr_ca::zo_ctl::~zo_ctl() {
  // Unregistering needs the endpoint volume and the parts, and until it is done the service may
  // still call: it comes before anything is released. A refusal leaves nothing else to do.
  if (endpoint_volume && endpoint_callback)
    endpoint_volume->UnregisterControlChangeNotify(endpoint_callback.get());
  if (volume_callback && volume_part)
    volume_part->UnregisterControlChangeCallback(volume_callback.get());
  if (mute_callback && mute_part)
    mute_part->UnregisterControlChangeCallback(mute_callback.get());
}

bool zo_mxr_ca::zo_ctl::hears_changes() {
  return registered;
}

bool zo_mxr_ca::zo_ctl::is_own_notification(uint32_t message, WPARAM wparam) {
  // Pointer values only: the interface behind a message may be gone by the time it is read.
  if (message != MM_MIXM_CONTROL_CHANGE)
    return false;
  return (endpoint_callback && wparam == value_of(endpoint_volume.get())) ||
         (volume_callback && wparam == value_of(volume_level.get())) ||
         (mute_callback && wparam == value_of(audio_mute.get()));
}

} // namespace zolib::mxr
