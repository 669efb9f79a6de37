#pragma once

// A double of the audio policy factory over a fake_audio: each program's own device per data
// flow and role, as the system keeps them.

#include "fake_core_audio.h"

#include "mixer/zo_audio_policy_factory.h"

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fakes {

// IInspectable's and each of the interface ids that the program declares.
template <> struct answered_ids<zo_i_audio_policy_factory> { static bool has(REFIID iid); };

// One choice that SetPersistedDefaultAudioEndpoint made; path empty: the default again.
struct own_device_change {
  std::wstring program;
  EDataFlow flow;
  ERole role;
  std::wstring path;
};

// What the factory answers for a process that plays nothing (the platform's "not found").
constexpr HRESULT process_without_audio = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

// The factory answers QueryInterface for IUnknown, IInspectable and each of the interface ids
// the program declares. The setter takes a device path of an active device of the flow, or the
// empty string; the getter gives the kept path, or the empty (null) string. The methods before
// them are slot holders and answer E_NOTIMPL.
class fake_audio_policy_factory final : public fake_com<zo_i_audio_policy_factory> {
public:
  fake_audio_policy_factory(fake_world& world, fake_audio& audio);

  // The program a process belongs to: the key of its choices, "" for no such process. Unset:
  // the process id in decimal, 0 naming none.
  std::function<std::wstring(UINT32 process_id)> program_of;
  // Each program's device path by flow and role (index flow * 3 + role); "" for the default.
  std::map<std::wstring, std::array<std::wstring, 6>> choices;
  std::vector<own_device_change> changes;
  // Called after each change, so that a holder of the state may keep it.
  std::function<void(const own_device_change& change)> on_change;
  // The interface ids of the factory it answers, as a Windows build answers only its own;
  // empty: each id the program declares.
  std::vector<IID> factory_ids;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;

  HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override;
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override;
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override;

  FAKES_PLACEHOLDER_SLOT("IAudioPolicyConfigFactory", 6)
  FAKES_PLACEHOLDER_SLOT("IAudioPolicyConfigFactory", 7)
  FAKES_PLACEHOLDER_SLOT("IAudioPolicyConfigFactory", 8)
  FAKES_PLACEHOLDER_SLOT("IAudioPolicyConfigFactory", 9)
  FAKES_PLACEHOLDER_SLOT("IAudioPolicyConfigFactory", 10)
  FAKES_PLACEHOLDER_SLOT("IAudioPolicyConfigFactory", 11)
  FAKES_PLACEHOLDER_SLOT("IAudioPolicyConfigFactory", 12)
  FAKES_PLACEHOLDER_SLOT("IAudioPolicyConfigFactory", 13)
  FAKES_PLACEHOLDER_SLOT("IAudioPolicyConfigFactory", 14)
  FAKES_PLACEHOLDER_SLOT("IAudioPolicyConfigFactory", 15)
  FAKES_PLACEHOLDER_SLOT("IAudioPolicyConfigFactory", 16)
  FAKES_PLACEHOLDER_SLOT("IAudioPolicyConfigFactory", 17)
  FAKES_PLACEHOLDER_SLOT("IAudioPolicyConfigFactory", 18)
  FAKES_PLACEHOLDER_SLOT("IAudioPolicyConfigFactory", 19)
  FAKES_PLACEHOLDER_SLOT("IAudioPolicyConfigFactory", 20)
  FAKES_PLACEHOLDER_SLOT("IAudioPolicyConfigFactory", 21)
  FAKES_PLACEHOLDER_SLOT("IAudioPolicyConfigFactory", 22)
  FAKES_PLACEHOLDER_SLOT("IAudioPolicyConfigFactory", 23)
  FAKES_PLACEHOLDER_SLOT("IAudioPolicyConfigFactory", 24)
  HRESULT STDMETHODCALLTYPE SetPersistedDefaultAudioEndpoint(UINT32 process_id, EDataFlow flow,
                                                             ERole role, HSTRING device) override;
  HRESULT STDMETHODCALLTYPE GetPersistedDefaultAudioEndpoint(UINT32 process_id, EDataFlow flow,
                                                             ERole role, HSTRING* device) override;

  // The device of an own-device path of the flow, or null: the path must name an active
  // device of that flow.
  fake_device* device_of_path(const std::wstring& path, EDataFlow flow) const;

private:
  std::wstring program(UINT32 process_id) const;

  fake_audio& audio_;
};

} // namespace fakes
