#pragma once

// The audio policy factory: the activation factory of the Windows Runtime class
// Windows.Media.Internal.AudioPolicyConfig, through which the system's "App volume and device
// preferences" give one program a device of its own. Windows publishes no header or
// documentation for it, so it is declared here from its known shape. The factory is reached
// with RoGetActivationFactory (combase, Windows 8 and later). Its interface id has changed
// between Windows builds while the method order stayed: each id below is asked for in turn.
// After IInspectable's six slots come nineteen methods that are never called, then the setter
// (slot 25) and the getter (slot 26); the method after them is left out.

#include <windows.h>
#include <hstring.h>
#include <inspectable.h>
#include <mmdeviceapi.h>

#include "mixer/zo_guid_text.h"

namespace zolib::mxr {

constexpr wchar_t audio_policy_class[] = L"Windows.Media.Internal.AudioPolicyConfig";

// The interface ids in the order they are asked for, each stated once in its text form: Windows
// 11's, then Windows 10's (21H2 and 22H2 answer this one too). Only ids known to come with the
// setter and the getter at the slots below are asked for: a factory of another shape would be
// called at the wrong methods.
constexpr GUID audio_policy_factory_iids[] = {
    guid_from_text("ab3d4648-e242-459f-b02f-541c70306324"),
    guid_from_text("2a59116d-6c4f-45e0-a74f-707e3fef9258"),
};

// A device as the factory names it: its device interface path, this prefix, the endpoint id
// (IMMDevice::GetId) and the suffix of its data flow (the interface classes of audio render
// and capture devices).
constexpr wchar_t device_path_prefix[] = L"\\\\?\\SWD#MMDEVAPI#";
constexpr wchar_t device_path_render[] = L"#{e6327cad-dcec-4949-ae8a-991e976a79d2}";
constexpr wchar_t device_path_capture[] = L"#{2eef81be-33fa-4800-9670-1cd474972c3f}";

} // namespace zolib::mxr

class zo_i_audio_policy_factory : public IInspectable {
public:
  // add_CtxVolumeChange, remove_CtxVolumeChanged, add_RingerVibrateStateChanged,
  // remove_RingerVibrateStateChange, SetVolumeGroupGainForId, GetVolumeGroupGainForId,
  // GetActiveVolumeGroupForEndpointId, GetVolumeGroupsForEndpoint, GetCurrentVolumeContext,
  // SetVolumeGroupMuteForId, GetVolumeGroupMuteForId, SetRingerVibrateState,
  // GetRingerVibrateState, SetPreferredChatApplication, ResetPreferredChatApplication,
  // GetPreferredChatApplication, GetCurrentChatApplications, add_ChatContextChanged,
  // remove_ChatContextChanged.
  virtual HRESULT STDMETHODCALLTYPE unused_slot_6() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_slot_7() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_slot_8() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_slot_9() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_slot_10() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_slot_11() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_slot_12() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_slot_13() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_slot_14() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_slot_15() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_slot_16() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_slot_17() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_slot_18() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_slot_19() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_slot_20() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_slot_21() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_slot_22() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_slot_23() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_slot_24() = 0;
  // Makes the device (a device path) the own device of the process's program for the flow and
  // role; an empty string lets the program follow the system's default again. Windows keeps
  // the choice per program, not per process.
  virtual HRESULT STDMETHODCALLTYPE SetPersistedDefaultAudioEndpoint(UINT32 process_id,
                                                                     EDataFlow flow, ERole role,
                                                                     HSTRING device) = 0;
  // The program's own device for the flow and role as a device path; the empty string when it
  // follows the default. The caller deletes the string.
  virtual HRESULT STDMETHODCALLTYPE GetPersistedDefaultAudioEndpoint(UINT32 process_id,
                                                                     EDataFlow flow, ERole role,
                                                                     HSTRING* device) = 0;
};
