// The session doubles' bookkeeping: a reference kept anywhere along the way to a session's
// volume must show in the ledger, or the session tests prove nothing.

#include "fake_sessions.h"
#include "tests/support/heard_changes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

template <class T> T* activated(fakes::fake_device& device) {
  void* out = nullptr;
  return SUCCEEDED(device.Activate(__uuidof(T), CLSCTX_ALL, nullptr, &out)) ? static_cast<T*>(out)
                                                                            : nullptr;
}

TEST(fake_sessions, every_step_to_a_volume_holds_a_reference_until_released) {
  fakes::fake_audio audio;
  fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
  fakes::fake_session_manager& manager = fakes::attach_sessions(speakers);
  fakes::fake_session& player = manager.add(L"Player", 1234);

  IAudioSessionManager2* sessions = activated<IAudioSessionManager2>(speakers);
  ASSERT_NE(sessions, nullptr);
  IAudioSessionEnumerator* listing = nullptr;
  ASSERT_EQ(sessions->GetSessionEnumerator(&listing), S_OK);
  // The list is a snapshot: a session added later is not in it.
  manager.add(L"Later", 5678);
  int count = 0;
  ASSERT_EQ(listing->GetCount(&count), S_OK);
  EXPECT_EQ(count, 1);
  IAudioSessionControl* control = nullptr;
  ASSERT_EQ(listing->GetSession(0, &control), S_OK);
  EXPECT_EQ(listing->GetSession(1, &control), E_INVALIDARG);
  ISimpleAudioVolume* volume = nullptr;
  ASSERT_EQ(
      control->QueryInterface(__uuidof(ISimpleAudioVolume), reinterpret_cast<void**>(&volume)),
      S_OK);
  sessions->Release();
  listing->Release();
  control->Release();
  EXPECT_EQ(audio.world.outstanding(), 1) << audio.world.ledger();
  EXPECT_NE(audio.world.ledger().find("\"Player\" of process 1234"), std::string::npos)
      << audio.world.ledger();

  EXPECT_EQ(volume->SetMasterVolume(0.25f, nullptr), S_OK);
  EXPECT_EQ(volume->SetMasterVolume(1.5f, nullptr), E_INVALIDARG);
  EXPECT_EQ(player.level, 0.25f);
  volume->Release();
  EXPECT_EQ(audio.world.outstanding(), 0) << audio.world.ledger();
  volume->Release();
  EXPECT_TRUE(audio.world.over_released());
}

TEST(fake_sessions, a_set_call_tells_the_sessions_events_with_its_context) {
  // A test's own event context: any GUID but GUID_NULL.
  static constexpr GUID own_context = {
      0x6c616203, 0x7e57, 0x4c0e, {0x9a, 0x11, 0x3c, 0x0f, 0x7e, 0x57, 0x00, 0x03}};
  const struct {
    const char* call;
    std::function<HRESULT(ISimpleAudioVolume&, LPCGUID)> make;
    float level;
    BOOL mute;
  } cases[] = {
      {"SetMasterVolume",
       [](ISimpleAudioVolume& v, LPCGUID c) { return v.SetMasterVolume(0.25f, c); }, 0.25f, FALSE},
      {"SetMute", [](ISimpleAudioVolume& v, LPCGUID c) { return v.SetMute(TRUE, c); }, 1.0f, TRUE},
  };
  for (const auto& c : cases) {
    for (const LPCGUID context : {&own_context, static_cast<LPCGUID>(nullptr)}) {
      SCOPED_TRACE(std::string(c.call) + (context ? " with a context" : " without one"));
      heard_session heard;
      {
        fakes::fake_audio audio;
        fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
        fakes::fake_session& player = fakes::attach_sessions(speakers).add(L"Player", 1234);
        ASSERT_EQ(player.RegisterAudioSessionNotification(&heard), S_OK);
        ISimpleAudioVolume* volume = nullptr;
        ASSERT_EQ(
            player.QueryInterface(__uuidof(ISimpleAudioVolume), reinterpret_cast<void**>(&volume)),
            S_OK);
        GUID sent = context ? *context : GUID_NULL;
        ASSERT_EQ(c.make(*volume, context ? &sent : nullptr), S_OK);
        sent = GUID_NULL;
        const std::vector<heard_change> told = heard.heard.all();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].level, c.level);
        EXPECT_EQ(told[0].mute, c.mute);
        EXPECT_EQ(told[0].has_context, context != nullptr);
        EXPECT_TRUE(IsEqualGUID(told[0].context, context ? own_context : GUID_NULL));
        EXPECT_EQ(player.source.has_context, context != nullptr);
        EXPECT_EQ(player.source.sender, GetCurrentProcessId());
        ASSERT_EQ(player.UnregisterAudioSessionNotification(&heard), S_OK);
        volume->Release();
        EXPECT_EQ(audio.world.outstanding(), 0) << audio.world.ledger();
      }
      EXPECT_EQ(heard.references, 1u);
    }
  }
}

TEST(fake_sessions, faults_and_missing_parts_answer_as_the_service_would) {
  fakes::fake_audio audio;
  fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
  EXPECT_EQ(activated<IAudioSessionManager2>(speakers), nullptr);
  fakes::fake_session_manager& manager = fakes::attach_sessions(speakers);
  fakes::fake_session& mute_only = manager.add(L"Mute only", 1);
  mute_only.offers_volume = false;
  mute_only.fail("IAudioSessionControl::GetState", 1);

  IAudioSessionControl* control = mute_only.hand_out();
  void* out = &control;
  EXPECT_EQ(control->QueryInterface(__uuidof(ISimpleAudioVolume), &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  AudioSessionState state = AudioSessionStateExpired;
  EXPECT_EQ(control->GetState(&state), S_OK);
  EXPECT_EQ(state, AudioSessionStateActive);
  EXPECT_EQ(control->GetState(&state), E_FAIL);
  control->Release();

  manager.enumerates = false;
  IAudioSessionManager2* sessions = activated<IAudioSessionManager2>(speakers);
  ASSERT_NE(sessions, nullptr);
  IAudioSessionEnumerator* listing = nullptr;
  EXPECT_EQ(sessions->GetSessionEnumerator(&listing), E_NOTIMPL);
  EXPECT_EQ(listing, nullptr);
  sessions->Release();
  EXPECT_EQ(audio.world.outstanding(), 0) << audio.world.ledger();
  EXPECT_FALSE(audio.world.over_released());
}

TEST(fake_sessions, the_identifier_names_the_image_of_the_process_as_the_service_writes_it) {
  fakes::fake_audio audio;
  fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
  fakes::fake_session_manager& manager = fakes::attach_sessions(speakers);
  wchar_t image[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  ASSERT_TRUE(QueryFullProcessImageNameW(GetCurrentProcess(), PROCESS_NAME_NATIVE, image, &size));
  const std::wstring null_guid = L"%b{00000000-0000-0000-0000-000000000000}";
  const struct {
    DWORD process_id;
    std::wstring identifier;
  } cases[] = {
      {GetCurrentProcessId(), speakers.id + L"|" + std::wstring(image, size) + null_guid},
      {0, speakers.id + L"|" + null_guid},
      {0x7FFFFFF0, speakers.id + L"|" + null_guid},
  };
  for (const auto& c : cases) {
    fakes::fake_session& session = manager.add(L"Session", c.process_id);
    LPWSTR given = nullptr;
    ASSERT_EQ(session.GetSessionIdentifier(&given), S_OK) << c.process_id;
    EXPECT_EQ(std::wstring(given), c.identifier) << c.process_id;
    CoTaskMemFree(given);
    ASSERT_EQ(session.GetSessionInstanceIdentifier(&given), S_OK) << c.process_id;
    // The place among the manager's sessions tells apart the instances of one identifier.
    EXPECT_EQ(std::wstring(given), c.identifier + L"|" +
                                       std::to_wstring(manager.sessions().size()) + L"%b" +
                                       std::to_wstring(c.process_id));
    CoTaskMemFree(given);
  }
  EXPECT_EQ(audio.world.outstanding(), 0);
}

} // namespace

// A notification that counts the sessions it heard of and holds none of them.
class counting_notification final : public IAudioSessionNotification {
public:
  int created = 0;
  long references = 1;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references); }
  HRESULT STDMETHODCALLTYPE OnSessionCreated(IAudioSessionControl* session) override {
    created += session ? 1 : 0;
    return S_OK;
  }
};

int listed_count(IAudioSessionManager2& sessions) {
  IAudioSessionEnumerator* listing = nullptr;
  if (FAILED(sessions.GetSessionEnumerator(&listing)))
    return -1;
  int count = -1;
  listing->GetCount(&count);
  listing->Release();
  return count;
}

TEST(fake_sessions, a_session_that_opens_is_listed_and_told_of_only_after_a_listing) {
  fakes::fake_audio audio;
  fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
  fakes::fake_session_manager& manager = fakes::attach_sessions(speakers);
  fakes::fake_session& chat = manager.add(L"Chat", 1234);
  fakes::fake_session& game = manager.add(L"Game", 5678);
  chat.absent = true;
  game.absent = true;
  IAudioSessionManager2* sessions = activated<IAudioSessionManager2>(speakers);
  ASSERT_NE(sessions, nullptr);
  counting_notification heard;
  ASSERT_EQ(sessions->RegisterSessionNotification(&heard), S_OK);
  EXPECT_EQ(heard.references, 2);
  // Before any listing the service tells nobody, nor after a listing that was never counted.
  IAudioSessionEnumerator* uncounted = nullptr;
  ASSERT_EQ(sessions->GetSessionEnumerator(&uncounted), S_OK);
  uncounted->Release();
  EXPECT_FALSE(manager.open(chat));
  EXPECT_EQ(heard.created, 0);
  EXPECT_EQ(listed_count(*sessions), 1);
  EXPECT_TRUE(manager.open(game));
  EXPECT_EQ(heard.created, 1);
  EXPECT_EQ(listed_count(*sessions), 2);
  EXPECT_EQ(sessions->UnregisterSessionNotification(&heard), S_OK);
  EXPECT_EQ(sessions->UnregisterSessionNotification(&heard), E_INVALIDARG);
  EXPECT_EQ(heard.references, 1);
  sessions->Release();
  EXPECT_EQ(audio.world.outstanding(), 0) << audio.world.ledger();
  EXPECT_FALSE(audio.world.over_released()) << audio.world.ledger();
}
