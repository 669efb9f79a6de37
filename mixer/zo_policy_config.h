#pragma once

// The audio policy configuration service, through which the system's Sound settings choose the
// default endpoint of each role. Windows publishes no header or documentation for it: it is an
// internal interface of the audio service, so it is declared here from its known shape. Its
// class id, interface id and method order have stayed the same since Windows 7. Only
// SetDefaultEndpoint is called; the methods before it hold their vtable slots and are never
// called, and the ones after it are left out.

#include "mixer/zo_guid_text.h"

#include <windows.h>
#include <mmdeviceapi.h>
#include <objbase.h>

namespace zolib::mxr {

constexpr CLSID clsid_policy_config = guid_from_text("870AF99C-171D-4F9E-AF0D-E63DF40C2BC9");

} // namespace zolib::mxr

#define ZO_IID_POLICY_CONFIG "F8679F50-850A-41CF-9C72-430F290290C8"

MIDL_INTERFACE(ZO_IID_POLICY_CONFIG)
IPolicyConfig : public IUnknown {
public:
  // GetMixFormat, GetDeviceFormat, ResetDeviceFormat, SetDeviceFormat, GetProcessingPeriod,
  // SetProcessingPeriod, GetShareMode, SetShareMode, GetPropertyValue, SetPropertyValue.
  virtual HRESULT STDMETHODCALLTYPE unused_slot_3() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_slot_4() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_slot_5() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_slot_6() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_slot_7() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_slot_8() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_slot_9() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_slot_10() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_slot_11() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused_slot_12() = 0;
  // Makes the endpoint with this id (IMMDevice::GetId) the default of its data flow for role.
  virtual HRESULT STDMETHODCALLTYPE SetDefaultEndpoint(LPCWSTR device_id, ERole role) = 0;
};

ZO_UUID_FROM_TEXT(IPolicyConfig, ZO_IID_POLICY_CONFIG)
