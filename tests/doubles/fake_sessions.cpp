#include "fake_sessions.h"

#include "tests/support/test_text.h"

#include <algorithm>

namespace fakes {

// A snapshot of the list when GetSessionEnumerator was called, as the service gives it. Its
// first count sets counted: the service tells of new sessions only from then on.
class fake_session_enumerator final : public fake_com<IAudioSessionEnumerator> {
public:
  fake_session_enumerator(fake_world& world, const std::vector<fake_session*>& sessions,
                          bool& counted)
      : fake_com(world, "IAudioSessionEnumerator"), counted_(counted) {
    for (fake_session* session : sessions)
      if (!session->absent)
        sessions_.push_back(session);
  }

  HRESULT STDMETHODCALLTYPE GetCount(int* out) override {
    if (const HRESULT refused = begin_call("IAudioSessionEnumerator::GetCount", out))
      return refused;
    *out = static_cast<int>(sessions_.size());
    counted_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSession(int index, IAudioSessionControl** out) override {
    if (const HRESULT refused = begin_call("IAudioSessionEnumerator::GetSession", out))
      return refused;
    if (index < 0 || static_cast<size_t>(index) >= sessions_.size())
      return E_INVALIDARG;
    *out = sessions_[static_cast<size_t>(index)]->hand_out();
    return S_OK;
  }

private:
  std::vector<fake_session*> sessions_;
  bool& counted_;
};

std::wstring session_identifier_for(const std::wstring& endpoint_id, DWORD process_id) {
  std::wstring image;
  if (process_id != 0) {
    if (const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id)) {
      std::wstring path(32768, L'\0');
      DWORD size = static_cast<DWORD>(path.size());
      if (QueryFullProcessImageNameW(process, PROCESS_NAME_NATIVE, &path[0], &size))
        image = path.substr(0, size);
      CloseHandle(process);
    }
  }
  return endpoint_id + L"|" + image + L"%b{00000000-0000-0000-0000-000000000000}";
}

// ---- fake_session

fake_session::fake_session(fake_world& world, std::wstring display_name, DWORD process_id)
    : fake_object(world, "IAudioSessionControl"), display_name(std::move(display_name)),
      process_id(process_id) {}

fake_session::~fake_session() {
  for (IAudioSessionEvents* registered : events)
    registered->Release();
}

void fake_session::tell_volume(LPCGUID context) const {
  // Each is held while it is called: it may unregister itself meanwhile.
  const std::vector<IAudioSessionEvents*> told = events;
  for (IAudioSessionEvents* registered : told)
    registered->AddRef();
  for (IAudioSessionEvents* registered : told) {
    registered->OnSimpleVolumeChanged(level, mute, context);
    registered->Release();
  }
}

void fake_session::changed_by(LPCGUID context) {
  source = change_source::of_call(context);
  world().changed(*this);
  if (world().tells_own_changes) {
    const change_source told = source;
    tell_volume(told.context_pointer());
  }
}

void fake_session::tell_state() const {
  for (IAudioSessionEvents* registered : events)
    registered->OnStateChanged(state);
}

std::string fake_session::describe() const {
  return fake_object::describe() + " \"" + ascii(display_name) + "\" of process " +
         std::to_string(process_id);
}

IAudioSessionControl* fake_session::hand_out() {
  add_ref();
  return static_cast<IAudioSessionControl2*>(this);
}

HRESULT fake_session::QueryInterface(REFIID iid, void** out) {
  if (!out)
    return E_POINTER;
  *out = nullptr;
  if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IAudioSessionControl))) {
    *out = hand_out();
    return S_OK;
  }
  if (IsEqualIID(iid, __uuidof(IAudioSessionControl2))) {
    if (enter("IAudioSessionControl::QueryInterface(IAudioSessionControl2)"))
      return E_NOINTERFACE;
    add_ref();
    *out = static_cast<IAudioSessionControl2*>(this);
    return S_OK;
  }
  if (IsEqualIID(iid, __uuidof(ISimpleAudioVolume))) {
    if (enter("IAudioSessionControl::QueryInterface(ISimpleAudioVolume)") || !offers_volume)
      return E_NOINTERFACE;
    add_ref();
    *out = static_cast<ISimpleAudioVolume*>(this);
    return S_OK;
  }
  if (IsEqualIID(iid, __uuidof(zo_audio_meter))) {
    if (enter("IAudioSessionControl::QueryInterface(IAudioMeterInformation)") || !offers_meter)
      return E_NOINTERFACE;
    add_ref();
    *out = static_cast<zo_audio_meter*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

HRESULT fake_session::GetState(AudioSessionState* out) {
  if (const HRESULT refused = begin_call("IAudioSessionControl::GetState", out))
    return refused;
  // A session that its program closed (or has not opened yet) is done with, as an expired one.
  *out = absent ? AudioSessionStateExpired : state;
  return S_OK;
}

HRESULT fake_session::GetDisplayName(LPWSTR* out) {
  if (const HRESULT refused = begin_call("IAudioSessionControl::GetDisplayName", out))
    return refused;
  return give_co_task_copy(display_name, out);
}

HRESULT fake_session::SetDisplayName(LPCWSTR, LPCGUID) {
  if (const HRESULT refused = begin_call("IAudioSessionControl::SetDisplayName"))
    return refused;
  return E_NOTIMPL;
}

HRESULT fake_session::GetIconPath(LPWSTR* out) {
  if (const HRESULT refused = begin_call("IAudioSessionControl::GetIconPath", out))
    return refused;
  return give_co_task_copy(L"", out);
}

HRESULT fake_session::SetIconPath(LPCWSTR, LPCGUID) {
  if (const HRESULT refused = begin_call("IAudioSessionControl::SetIconPath"))
    return refused;
  return E_NOTIMPL;
}

HRESULT fake_session::GetGroupingParam(GUID*) {
  if (const HRESULT refused = begin_call("IAudioSessionControl::GetGroupingParam"))
    return refused;
  return E_NOTIMPL;
}

HRESULT fake_session::SetGroupingParam(LPCGUID, LPCGUID) {
  if (const HRESULT refused = begin_call("IAudioSessionControl::SetGroupingParam"))
    return refused;
  return E_NOTIMPL;
}

HRESULT fake_session::RegisterAudioSessionNotification(IAudioSessionEvents* registered) {
  if (const HRESULT refused =
          begin_call("IAudioSessionControl::RegisterAudioSessionNotification", registered))
    return refused;
  registered->AddRef();
  events.push_back(registered);
  return S_OK;
}

HRESULT fake_session::UnregisterAudioSessionNotification(IAudioSessionEvents* registered) {
  if (const HRESULT refused =
          begin_call("IAudioSessionControl::UnregisterAudioSessionNotification", registered))
    return refused;
  for (auto it = events.begin(); it != events.end(); ++it) {
    if (*it == registered) {
      events.erase(it);
      registered->Release();
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

HRESULT fake_session::GetSessionIdentifier(LPWSTR* out) {
  if (const HRESULT refused = begin_call("IAudioSessionControl2::GetSessionIdentifier", out))
    return refused;
  return give_co_task_copy(identifier, out);
}

HRESULT fake_session::GetSessionInstanceIdentifier(LPWSTR* out) {
  if (const HRESULT refused =
          begin_call("IAudioSessionControl2::GetSessionInstanceIdentifier", out))
    return refused;
  // Unique per instance, as on Windows: the identifier, the instance's number, its process.
  return give_co_task_copy(
      identifier + L"|" + std::to_wstring(instance) + L"%b" + std::to_wstring(process_id), out);
}

HRESULT fake_session::GetProcessId(DWORD* out) {
  if (const HRESULT refused = begin_call("IAudioSessionControl2::GetProcessId", out))
    return refused;
  *out = process_id;
  return several_processes ? session_of_several_processes : S_OK;
}

HRESULT fake_session::IsSystemSoundsSession() {
  if (const HRESULT refused = begin_call("IAudioSessionControl2::IsSystemSoundsSession"))
    return refused;
  return system_sounds ? S_OK : S_FALSE;
}

HRESULT fake_session::SetDuckingPreference(BOOL) {
  if (const HRESULT refused = begin_call("IAudioSessionControl2::SetDuckingPreference"))
    return refused;
  return E_NOTIMPL;
}

HRESULT fake_session::SetMasterVolume(float new_level, LPCGUID context) {
  if (const HRESULT refused = begin_call("ISimpleAudioVolume::SetMasterVolume"))
    return refused;
  // Written so that NaN is refused too.
  if (!(new_level >= 0.0f && new_level <= 1.0f))
    return E_INVALIDARG;
  level = new_level;
  if (world().keeps_calls)
    levels_set.push_back(new_level);
  changed_by(context);
  return S_OK;
}

HRESULT fake_session::GetMasterVolume(float* out) {
  if (const HRESULT refused = begin_call("ISimpleAudioVolume::GetMasterVolume", out))
    return refused;
  *out = level;
  return S_OK;
}

HRESULT fake_session::SetMute(BOOL new_mute, LPCGUID context) {
  if (const HRESULT refused = begin_call("ISimpleAudioVolume::SetMute"))
    return refused;
  if (world().keeps_calls)
    mutes_set.push_back(new_mute);
  mute = new_mute ? TRUE : FALSE;
  changed_by(context);
  return S_OK;
}

HRESULT fake_session::GetMute(BOOL* out) {
  return answer_read(begin_call("ISimpleAudioVolume::GetMute", out), out, mute);
}

// ---- fake_session_manager

fake_session_manager::fake_session_manager(fake_world& world, fake_device& device)
    : fake_object(world, "IAudioSessionManager2"), device_(device) {}

fake_session_manager::~fake_session_manager() {
  for (IAudioSessionNotification* notification : notifications_)
    notification->Release();
}

bool fake_session_manager::open(fake_session& session) {
  session.absent = false;
  if (!enumerated_)
    return false;
  IAudioSessionControl* const control = session.hand_out();
  for (IAudioSessionNotification* notification : notifications_)
    notification->OnSessionCreated(control);
  control->Release();
  return !notifications_.empty();
}

fake_session& fake_session_manager::add(const wchar_t* display_name, DWORD process_id) {
  fake_session& session = world().make<fake_session>(display_name ? display_name : L"", process_id);
  session.identifier = session_identifier_for(device_.id, process_id);
  sessions_.push_back(&session);
  session.instance = sessions_.size();
  return session;
}

std::string fake_session_manager::describe() const {
  return fake_object::describe() + " of " + device_.describe();
}

IAudioSessionManager2* fake_session_manager::hand_out() {
  add_ref();
  return this;
}

HRESULT fake_session_manager::QueryInterface(REFIID iid, void** out) {
  if (!out)
    return E_POINTER;
  if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IAudioSessionManager)) ||
      IsEqualIID(iid, __uuidof(IAudioSessionManager2))) {
    *out = hand_out();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT fake_session_manager::GetAudioSessionControl(LPCGUID, DWORD, IAudioSessionControl**) {
  if (const HRESULT refused = begin_call("IAudioSessionManager::GetAudioSessionControl"))
    return refused;
  return E_NOTIMPL;
}

HRESULT fake_session_manager::GetSimpleAudioVolume(LPCGUID, DWORD, ISimpleAudioVolume**) {
  if (const HRESULT refused = begin_call("IAudioSessionManager::GetSimpleAudioVolume"))
    return refused;
  return E_NOTIMPL;
}

HRESULT fake_session_manager::GetSessionEnumerator(IAudioSessionEnumerator** out) {
  if (const HRESULT refused = begin_call("IAudioSessionManager2::GetSessionEnumerator", out))
    return refused;
  if (!enumerates)
    return E_NOTIMPL;
  const std::vector<fake_session*> listed = listing ? listing() : sessions_;
  *out = world().make_freed<fake_session_enumerator>(listed, enumerated_).hand_out();
  return S_OK;
}

HRESULT fake_session_manager::RegisterSessionNotification(IAudioSessionNotification* notification) {
  if (const HRESULT refused =
          begin_call("IAudioSessionManager2::RegisterSessionNotification", notification))
    return refused;
  notification->AddRef();
  notifications_.push_back(notification);
  return S_OK;
}

HRESULT
fake_session_manager::UnregisterSessionNotification(IAudioSessionNotification* notification) {
  if (const HRESULT refused =
          begin_call("IAudioSessionManager2::UnregisterSessionNotification", notification))
    return refused;
  const auto found = std::find(notifications_.begin(), notifications_.end(), notification);
  if (found == notifications_.end())
    return E_INVALIDARG;
  notifications_.erase(found);
  notification->Release();
  return S_OK;
}

HRESULT fake_session_manager::RegisterDuckNotification(LPCWSTR, IAudioVolumeDuckNotification*) {
  if (const HRESULT refused = begin_call("IAudioSessionManager2::RegisterDuckNotification"))
    return refused;
  return E_NOTIMPL;
}

HRESULT fake_session_manager::UnregisterDuckNotification(IAudioVolumeDuckNotification*) {
  if (const HRESULT refused = begin_call("IAudioSessionManager2::UnregisterDuckNotification"))
    return refused;
  return E_NOTIMPL;
}

HRESULT fake_session::GetPeakValue(float* out) {
  return answer_read(begin_call("IAudioMeterInformation::GetPeakValue", out), out, peak);
}

HRESULT fake_session::GetMeteringChannelCount(UINT*) {
  enter("IAudioMeterInformation::GetMeteringChannelCount");
  return E_NOTIMPL;
}

HRESULT fake_session::GetChannelsPeakValues(UINT32, float*) {
  enter("IAudioMeterInformation::GetChannelsPeakValues");
  return E_NOTIMPL;
}

HRESULT fake_session::QueryHardwareSupport(DWORD*) {
  enter("IAudioMeterInformation::QueryHardwareSupport");
  return E_NOTIMPL;
}

std::string fake_meter::describe() const {
  return fake_object::describe() + " (meter)";
}

HRESULT fake_meter::GetPeakValue(float* out) {
  return answer_read(begin_call("IAudioMeterInformation::GetPeakValue", out), out, peak);
}

HRESULT fake_meter::GetMeteringChannelCount(UINT*) {
  enter("IAudioMeterInformation::GetMeteringChannelCount");
  return E_NOTIMPL;
}

HRESULT fake_meter::GetChannelsPeakValues(UINT32, float*) {
  enter("IAudioMeterInformation::GetChannelsPeakValues");
  return E_NOTIMPL;
}

HRESULT fake_meter::QueryHardwareSupport(DWORD*) {
  enter("IAudioMeterInformation::QueryHardwareSupport");
  return E_NOTIMPL;
}

fake_meter& attach_meter(fake_device& device) {
  fake_meter& meter = device.world().make<fake_meter>("IAudioMeterInformation", &device);
  auto before = std::move(device.activate_other);
  device.activate_other = [&meter, before](REFIID iid, void** out) -> HRESULT {
    if (IsEqualIID(iid, __uuidof(zo_audio_meter))) {
      *out = meter.hand_out();
      return S_OK;
    }
    return before ? before(iid, out) : E_NOINTERFACE;
  };
  return meter;
}

fake_session_manager& attach_sessions(fake_device& device) {
  fake_session_manager& manager = device.world().make<fake_session_manager>(device);
  auto before = std::move(device.activate_other);
  device.activate_other = [&manager, before](REFIID iid, void** out) -> HRESULT {
    if (IsEqualIID(iid, __uuidof(IAudioSessionManager2)) ||
        IsEqualIID(iid, __uuidof(IAudioSessionManager))) {
      *out = manager.hand_out();
      return S_OK;
    }
    return before ? before(iid, out) : E_NOINTERFACE;
  };
  return manager;
}

} // namespace fakes
