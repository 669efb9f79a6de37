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
class fake_audio_policy_factory final : public zo_i_audio_policy_factory, public fake_object {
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

  zo_i_audio_policy_factory* hand_out();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
  ULONG STDMETHODCALLTYPE Release() override { return release_ref(); }
  HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override;
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override;
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override;

  HRESULT STDMETHODCALLTYPE unused_slot_6() override;
  HRESULT STDMETHODCALLTYPE unused_slot_7() override;
  HRESULT STDMETHODCALLTYPE unused_slot_8() override;
  HRESULT STDMETHODCALLTYPE unused_slot_9() override;
  HRESULT STDMETHODCALLTYPE unused_slot_10() override;
  HRESULT STDMETHODCALLTYPE unused_slot_11() override;
  HRESULT STDMETHODCALLTYPE unused_slot_12() override;
  HRESULT STDMETHODCALLTYPE unused_slot_13() override;
  HRESULT STDMETHODCALLTYPE unused_slot_14() override;
  HRESULT STDMETHODCALLTYPE unused_slot_15() override;
  HRESULT STDMETHODCALLTYPE unused_slot_16() override;
  HRESULT STDMETHODCALLTYPE unused_slot_17() override;
  HRESULT STDMETHODCALLTYPE unused_slot_18() override;
  HRESULT STDMETHODCALLTYPE unused_slot_19() override;
  HRESULT STDMETHODCALLTYPE unused_slot_20() override;
  HRESULT STDMETHODCALLTYPE unused_slot_21() override;
  HRESULT STDMETHODCALLTYPE unused_slot_22() override;
  HRESULT STDMETHODCALLTYPE unused_slot_23() override;
  HRESULT STDMETHODCALLTYPE unused_slot_24() override;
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
