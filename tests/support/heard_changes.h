#pragma once

// Change callbacks that keep what each notification carried (the event context above all),
// count their own references and let a test wait, with a bound, for a notification that comes
// on another thread. A test owns them and they outlive what they were registered on.

#include <windows.h>
#include <audiopolicy.h>
#include <devicetopology.h>
#include <endpointvolume.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

// One notification as a callback heard it.
struct heard_change {
  // The event context: the value, and whether there was one (a null pointer, or GUID_NULL in
  // an endpoint volume's notification, is none).
  bool has_context = false;
  GUID context = GUID_NULL;
  DWORD sender = 0;
  float level = 0.0f;
  BOOL mute = FALSE;
  std::vector<float> channels;
};

// The notifications in order, safe from any thread.
class heard_list {
public:
  void add(const heard_change& change) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      heard_.push_back(change);
    }
    arrived_.notify_all();
  }
  std::vector<heard_change> all() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return heard_;
  }
  std::size_t count() const { return all().size(); }
  // True once `count` notifications came, false when the bound passed first.
  bool wait_for(std::size_t count, unsigned bound_ms) const {
    std::unique_lock<std::mutex> hold(lock_);
    return arrived_.wait_for(hold, std::chrono::milliseconds(bound_ms),
                             [&] { return heard_.size() >= count; });
  }

private:
  mutable std::mutex lock_;
  mutable std::condition_variable arrived_;
  std::vector<heard_change> heard_;
};

// References counted atomically: a lab's thread takes and drops its own.
template <class Interface> class shared_references : public Interface {
public:
  std::atomic<ULONG> references{1};

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
};

class heard_endpoint final : public shared_references<IAudioEndpointVolumeCallback> {
public:
  heard_list heard;
  HRESULT STDMETHODCALLTYPE OnNotify(AUDIO_VOLUME_NOTIFICATION_DATA* data) override {
    heard_change change;
    change.has_context = !IsEqualGUID(data->guidEventContext, GUID_NULL);
    change.context = data->guidEventContext;
    change.level = data->fMasterVolume;
    change.mute = data->bMuted;
    change.channels.assign(data->afChannelVolumes, data->afChannelVolumes + data->nChannels);
    heard.add(change);
    return S_OK;
  }
};

class heard_part final : public shared_references<IControlChangeNotify> {
public:
  heard_list heard;
  HRESULT STDMETHODCALLTYPE OnNotify(DWORD sender, LPCGUID context) override {
    heard_change change;
    change.has_context = context != nullptr;
    change.context = context ? *context : GUID_NULL;
    change.sender = sender;
    heard.add(change);
    return S_OK;
  }
};

class heard_session final : public shared_references<IAudioSessionEvents> {
public:
  heard_list heard;
  HRESULT STDMETHODCALLTYPE OnSimpleVolumeChanged(float level, BOOL mute,
                                                  LPCGUID context) override {
    heard_change change;
    change.has_context = context != nullptr;
    change.context = context ? *context : GUID_NULL;
    change.level = level;
    change.mute = mute;
    heard.add(change);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnDisplayNameChanged(LPCWSTR, LPCGUID) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnIconPathChanged(LPCWSTR, LPCGUID) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnChannelVolumeChanged(DWORD, float*, DWORD, LPCGUID) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnGroupingParamChanged(LPCGUID, LPCGUID) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnStateChanged(AudioSessionState) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnSessionDisconnected(AudioSessionDisconnectReason) override {
    return S_OK;
  }
};
