#include "fake_audio_policy_factory.h"

#include <winstring.h>

namespace fakes {

namespace {

// IInspectable's id, written out here: the doubles link no GUID library.
constexpr IID iid_inspectable = {
    0xaf86e2e0, 0xb12d, 0x4c6a, {0x9c, 0x5a, 0xd7, 0xaa, 0x65, 0x10, 0x1e, 0x90}};

std::wstring text_of(HSTRING string) {
  UINT32 length = 0;
  const wchar_t* const text = WindowsGetStringRawBuffer(string, &length);
  return text ? std::wstring(text, length) : std::wstring();
}

} // namespace

bool answered_ids<zo_i_audio_policy_factory>::has(REFIID iid) {
  if (IsEqualIID(iid, iid_inspectable))
    return true;
  for (const IID& declared : zolib::mxr::audio_policy_factory_iids) {
    if (IsEqualIID(iid, declared))
      return true;
  }
  return false;
}

fake_audio_policy_factory::fake_audio_policy_factory(fake_world& world, fake_audio& audio)
    : fake_com(world, "IAudioPolicyConfigFactory"), audio_(audio) {}

HRESULT fake_audio_policy_factory::QueryInterface(REFIID iid, void** out) {
  if (!out || factory_ids.empty() || IsEqualIID(iid, __uuidof(IUnknown)) ||
      IsEqualIID(iid, iid_inspectable))
    return fake_com::QueryInterface(iid, out);
  for (const IID& answered : factory_ids) {
    if (IsEqualIID(iid, answered)) {
      *out = hand_out();
      return S_OK;
    }
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT fake_audio_policy_factory::GetIids(ULONG*, IID**) {
  enter("IInspectable::GetIids");
  return E_NOTIMPL;
}

HRESULT fake_audio_policy_factory::GetRuntimeClassName(HSTRING*) {
  enter("IInspectable::GetRuntimeClassName");
  return E_NOTIMPL;
}

HRESULT fake_audio_policy_factory::GetTrustLevel(TrustLevel*) {
  enter("IInspectable::GetTrustLevel");
  return E_NOTIMPL;
}

std::wstring fake_audio_policy_factory::program(UINT32 process_id) const {
  if (program_of)
    return program_of(process_id);
  return process_id == 0 ? std::wstring() : std::to_wstring(process_id);
}

fake_device* fake_audio_policy_factory::device_of_path(const std::wstring& path,
                                                       EDataFlow flow) const {
  const std::wstring prefix = zolib::mxr::device_path_prefix;
  const std::wstring suffix =
      flow == eCapture ? zolib::mxr::device_path_capture : zolib::mxr::device_path_render;
  if (path.size() <= prefix.size() + suffix.size() || path.compare(0, prefix.size(), prefix) != 0 ||
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
    return nullptr;
  const std::wstring id = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
  for (fake_device* device : audio_.devices()) {
    if (device->id == id && device->flow == flow && device->state == DEVICE_STATE_ACTIVE)
      return device;
  }
  return nullptr;
}

HRESULT fake_audio_policy_factory::SetPersistedDefaultAudioEndpoint(UINT32 process_id,
                                                                    EDataFlow flow, ERole role,
                                                                    HSTRING device) {
  if (const HRESULT refused =
          begin_call("IAudioPolicyConfigFactory::SetPersistedDefaultAudioEndpoint"))
    return refused;
  if ((flow != eRender && flow != eCapture) || role < eConsole || role > eCommunications)
    return E_INVALIDARG;
  const std::wstring name = program(process_id);
  if (name.empty())
    return process_without_audio;
  const std::wstring path = text_of(device);
  if (!path.empty() && !device_of_path(path, flow))
    return E_INVALIDARG;
  choices[name][flow * 3 + role] = path;
  changes.push_back({name, flow, role, path});
  if (on_change)
    on_change(changes.back());
  return S_OK;
}

HRESULT fake_audio_policy_factory::GetPersistedDefaultAudioEndpoint(UINT32 process_id,
                                                                    EDataFlow flow, ERole role,
                                                                    HSTRING* device) {
  if (const HRESULT refused =
          begin_call("IAudioPolicyConfigFactory::GetPersistedDefaultAudioEndpoint", device))
    return refused;
  *device = nullptr;
  if ((flow != eRender && flow != eCapture) || role < eConsole || role > eCommunications)
    return E_INVALIDARG;
  const std::wstring name = program(process_id);
  if (name.empty())
    return process_without_audio;
  const auto found = choices.find(name);
  if (found == choices.end() || found->second[flow * 3 + role].empty())
    return S_OK;
  const std::wstring& path = found->second[flow * 3 + role];
  return WindowsCreateString(path.c_str(), static_cast<UINT32>(path.size()), device);
}

} // namespace fakes
