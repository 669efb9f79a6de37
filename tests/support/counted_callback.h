#pragma once

// Callbacks that count their own references. A test owns them on its stack and they outlive
// the world, so that the count shows what a double did with each reference it took.

#include <windows.h>
#include <devicetopology.h>
#include <endpointvolume.h>

// IUnknown of a callback: no other interface, and no delete at the last release.
template <class Interface> class counted_references : public Interface {
public:
  ULONG references = 1;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
};

// For an endpoint volume's change notifications.
class counted_callback final : public counted_references<IAudioEndpointVolumeCallback> {
public:
  HRESULT STDMETHODCALLTYPE OnNotify(AUDIO_VOLUME_NOTIFICATION_DATA*) override { return S_OK; }
};

// For a part's control change notifications.
class counted_notify final : public counted_references<IControlChangeNotify> {
public:
  HRESULT STDMETHODCALLTYPE OnNotify(DWORD, LPCGUID) override { return S_OK; }
};
