#pragma once

// The peak meter of an endpoint (IMMDevice::Activate) or of a session (QueryInterface on its
// control), IAudioMeterInformation as Windows documents it. The mingw-w64 headers name it but do
// not declare it, so it is declared here under a name of its own, from its documented interface
// id and method order; the SDK's own declaration, where a compiler has it, stays untouched. Only
// GetPeakValue is called.

#include "mixer/zo_guid_text.h"

#include <windows.h>
#include <objbase.h>

#define ZO_IID_AUDIO_METER "C02216F6-8C67-4B5B-9D00-D008E73E0064"

MIDL_INTERFACE(ZO_IID_AUDIO_METER)
zo_audio_meter : public IUnknown {
public:
  // The peak of the last metering period, 0 to 1, over every channel.
  virtual HRESULT STDMETHODCALLTYPE GetPeakValue(float* peak) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMeteringChannelCount(UINT * count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetChannelsPeakValues(UINT32 count, float* peaks) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD * mask) = 0;
};

ZO_UUID_FROM_TEXT(zo_audio_meter, ZO_IID_AUDIO_METER)

// The meter's peak into peak; false, with 0, for no meter or a failed read.
inline bool read_peak(zo_audio_meter* meter, float& peak) {
  peak = 0.0f;
  if (meter && SUCCEEDED(meter->GetPeakValue(&peak)))
    return true;
  peak = 0.0f;
  return false;
}
