#pragma once

// In-memory doubles of the audio session interfaces (Wine lists no sessions): the session
// manager a device activates, the enumerator over its list, and sessions that answer both for
// their control and for their volume, as on Windows.

#include "fake_core_audio.h"
#include "mixer/zo_audio_meter.h"

#include <audioclient.h>
#include <audiopolicy.h>

#include <functional>
#include <string>
#include <vector>

namespace fakes {

// GetProcessId's answer for a session that several processes share: a success, with the process
// that created it.
constexpr HRESULT session_of_several_processes = AUDCLNT_SUCCESS(0x00d);

// The session identifier that Windows gives a session of the process on the endpoint with that
// id: "{endpoint id}|{the process's image path in the kernel's form}%b{GUID_NULL}". Without an
// image (process 0, one that has ended) the part between "|" and "%b" is empty.
std::wstring session_identifier_for(const std::wstring& endpoint_id, DWORD process_id);

// One audio session. IAudioSessionControl2, ISimpleAudioVolume and its peak meter on one object
// with one count; its state lives as long as the world, whatever the product holds. A set call
// tells the world's on_change with the session as the owner.
class fake_session final : public IAudioSessionControl2,
                           public ISimpleAudioVolume,
                           public zo_audio_meter,
                           public fake_object {
public:
  fake_session(fake_world& world, std::wstring display_name, DWORD process_id);
  // Releases the events still registered, as the service does when the session goes.
  ~fake_session() override;

  std::wstring display_name;
  DWORD process_id;
  // What GetSessionIdentifier gives; fake_session_manager::add builds it as Windows does.
  std::wstring identifier;
  // Tells apart, in GetSessionInstanceIdentifier, sessions of one identifier: its place among
  // its manager's sessions from 1.
  std::size_t instance = 1;
  AudioSessionState state = AudioSessionStateActive;
  // Not opened yet, or closed: no listing holds it, and GetState answers expired.
  bool absent = false;
  bool system_sounds = false;
  bool several_processes = false;
  // QueryInterface(ISimpleAudioVolume) answers E_NOINTERFACE when false.
  bool offers_volume = true;
  float level = 1.0f;
  BOOL mute = FALSE;
  // What its meter reads; QueryInterface of the meter answers E_NOINTERFACE when offers_meter is
  // false.
  float peak = 0.0f;
  bool offers_meter = true;
  // The events registered on it, each with a reference, in order, until unregistered or the
  // world ends.
  std::vector<IAudioSessionEvents*> events;
  // The last change of the level or the mute through a set call.
  change_source source;
  // Calls each registered event's OnSimpleVolumeChanged with the session's level and mute and
  // the context (null: none), as the service does after a change of either.
  void tell_volume(LPCGUID context = nullptr) const;
  // Calls each registered event's OnStateChanged with the session's state.
  void tell_state() const;
  // Every level and mute set, while the world keeps its calls.
  std::vector<float> levels_set;
  std::vector<BOOL> mutes_set;

  std::string describe() const override;
  IAudioSessionControl* hand_out();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
  ULONG STDMETHODCALLTYPE Release() override { return release_ref(); }

  HRESULT STDMETHODCALLTYPE GetState(AudioSessionState* out) override;
  HRESULT STDMETHODCALLTYPE GetDisplayName(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE SetDisplayName(LPCWSTR name, LPCGUID context) override;
  HRESULT STDMETHODCALLTYPE GetIconPath(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE SetIconPath(LPCWSTR path, LPCGUID context) override;
  HRESULT STDMETHODCALLTYPE GetGroupingParam(GUID* out) override;
  HRESULT STDMETHODCALLTYPE SetGroupingParam(LPCGUID grouping, LPCGUID context) override;
  HRESULT STDMETHODCALLTYPE RegisterAudioSessionNotification(IAudioSessionEvents* events) override;
  HRESULT STDMETHODCALLTYPE
  UnregisterAudioSessionNotification(IAudioSessionEvents* events) override;
  HRESULT STDMETHODCALLTYPE GetSessionIdentifier(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE GetSessionInstanceIdentifier(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE GetProcessId(DWORD* out) override;
  HRESULT STDMETHODCALLTYPE IsSystemSoundsSession() override;
  HRESULT STDMETHODCALLTYPE SetDuckingPreference(BOOL opt_out) override;

  HRESULT STDMETHODCALLTYPE SetMasterVolume(float level, LPCGUID context) override;
  HRESULT STDMETHODCALLTYPE GetMasterVolume(float* out) override;
  HRESULT STDMETHODCALLTYPE SetMute(BOOL mute, LPCGUID context) override;
  HRESULT STDMETHODCALLTYPE GetMute(BOOL* out) override;

  HRESULT STDMETHODCALLTYPE GetPeakValue(float* out) override;
  HRESULT STDMETHODCALLTYPE GetMeteringChannelCount(UINT* out) override;
  HRESULT STDMETHODCALLTYPE GetChannelsPeakValues(UINT32 count, float* out) override;
  HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD* out) override;

private:
  // After a set call changed the level or the mute: keeps where it came from and tells the
  // world, and the events where the world tells its own changes.
  void changed_by(LPCGUID context);
};

class fake_session_enumerator;

// The session manager of one device: IAudioSessionManager2 over the device's session list,
// which the test fills in platform order. Session notifications registered on it are held, each
// with a reference, until they are unregistered or the manager goes.
class fake_session_manager final : public IAudioSessionManager2, public fake_object {
public:
  fake_session_manager(fake_world& world, fake_device& device);
  ~fake_session_manager() override;

  // False: GetSessionEnumerator answers E_NOTIMPL, as under Wine.
  bool enumerates = true;
  // Where set, GetSessionEnumerator lists what this gives in place of the sessions added here:
  // a holder of where each session plays (the lab's own devices) decides.
  std::function<std::vector<fake_session*>()> listing;

  // Appended in list order, with the identifier of the process's image as it is now.
  fake_session& add(const wchar_t* display_name, DWORD process_id);
  const std::vector<fake_session*>& sessions() const { return sessions_; }
  const std::vector<IAudioSessionNotification*>& notifications() const { return notifications_; }
  // Whether an enumerator it gave has counted its sessions since the manager was made: the
  // service tells of new sessions only from then on.
  bool enumerated() const { return enumerated_; }
  // The session is no longer absent, and, as the service does once the sessions have been
  // listed, every registered notification hears of it; true when one did.
  bool open(fake_session& session);

  std::string describe() const override;
  IAudioSessionManager2* hand_out();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
  ULONG STDMETHODCALLTYPE Release() override { return release_ref(); }

  HRESULT STDMETHODCALLTYPE GetAudioSessionControl(LPCGUID session, DWORD flags,
                                                   IAudioSessionControl** out) override;
  HRESULT STDMETHODCALLTYPE GetSimpleAudioVolume(LPCGUID session, DWORD flags,
                                                 ISimpleAudioVolume** out) override;
  HRESULT STDMETHODCALLTYPE GetSessionEnumerator(IAudioSessionEnumerator** out) override;
  HRESULT STDMETHODCALLTYPE
  RegisterSessionNotification(IAudioSessionNotification* notification) override;
  HRESULT STDMETHODCALLTYPE
  UnregisterSessionNotification(IAudioSessionNotification* notification) override;
  HRESULT STDMETHODCALLTYPE RegisterDuckNotification(LPCWSTR session,
                                                     IAudioVolumeDuckNotification* duck) override;
  HRESULT STDMETHODCALLTYPE UnregisterDuckNotification(IAudioVolumeDuckNotification* duck) override;

private:
  fake_device& device_;
  std::vector<fake_session*> sessions_;
  std::vector<IAudioSessionNotification*> notifications_;
  bool enumerated_ = false;
};

// The peak meter of a device, one object for every activation: Activate(IAudioMeterInformation)
// hands out a new reference to it.
class fake_meter final : public fake_com<zo_audio_meter> {
public:
  using fake_com::fake_com;

  float peak = 0.0f;
  std::string describe() const override;

  HRESULT STDMETHODCALLTYPE GetPeakValue(float* out) override;
  HRESULT STDMETHODCALLTYPE GetMeteringChannelCount(UINT* out) override;
  HRESULT STDMETHODCALLTYPE GetChannelsPeakValues(UINT32 count, float* out) override;
  HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD* out) override;
};

// Gives the device a peak meter. Whatever else the device's activate_other answered, it still
// answers.
fake_meter& attach_meter(fake_device& device);

// Gives the device a session manager: its Activate(IAudioSessionManager2) hands out a new
// reference to it. Whatever else the device's activate_other answered, it still answers.
fake_session_manager& attach_sessions(fake_device& device);

} // namespace fakes
