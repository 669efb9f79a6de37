// The doubles' own bookkeeping must be able to report a fault, or tests built on it prove nothing.

#include "fake_core_audio.h"
#include "fake_policy_config.h"
#include "tests/support/counted_callback.h"
#include "tests/support/heard_changes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

TEST(fake_core_audio_ledger, kept_reference_stays_outstanding) {
  fakes::fake_audio audio;
  fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
  audio.set_default(eRender, &speakers);

  IMMDeviceEnumerator* enumerator = audio.new_enumerator();
  ASSERT_NE(enumerator, nullptr);
  EXPECT_EQ(audio.world.outstanding(), 1);

  IMMDevice* device = nullptr;
  ASSERT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device), S_OK);
  EXPECT_EQ(device, static_cast<IMMDevice*>(&speakers));
  enumerator->Release();

  EXPECT_EQ(audio.world.outstanding(), 1);
  EXPECT_EQ(speakers.references(), 1);
  EXPECT_NE(audio.world.ledger().find("\"Speakers\""), std::string::npos) << audio.world.ledger();

  device->Release();
  EXPECT_EQ(audio.world.outstanding(), 0) << audio.world.ledger();
  EXPECT_FALSE(audio.world.over_released());
}

TEST(fake_core_audio_ledger, what_the_platform_hands_out_goes_at_its_last_release) {
  fakes::fake_audio audio;
  fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
  std::vector<IAudioEndpointVolume*> volumes;
  for (std::size_t i = 0; i < fakes::fake_world::retired_kept + 2; ++i) {
    IAudioEndpointVolume* volume = nullptr;
    ASSERT_EQ(speakers.Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                                reinterpret_cast<void**>(&volume)),
              S_OK);
    volumes.push_back(volume);
  }
  const std::size_t made = audio.world.made_count();
  EXPECT_EQ(audio.world.freed_count(), 0u);
  EXPECT_EQ(speakers.volumes().size(), volumes.size());
  for (IAudioEndpointVolume* volume : volumes)
    volume->Release();
  // Every volume is freed; the memory of the last retired_kept stays, and with it their place
  // on the device's list, which loses those that went.
  EXPECT_EQ(audio.world.freed_count(), volumes.size());
  EXPECT_EQ(speakers.volumes().size(), fakes::fake_world::retired_kept);
  EXPECT_EQ(audio.world.outstanding(), 0);
  EXPECT_FALSE(audio.world.over_released()) << audio.world.ledger();

  // The device itself, which the test made, stays with no reference held.
  IMMDevice* device = speakers.hand_out();
  EXPECT_EQ(device->Release(), 0u);
  LPWSTR id = nullptr;
  ASSERT_EQ(speakers.GetId(&id), S_OK);
  CoTaskMemFree(id);
  EXPECT_EQ(audio.world.freed_count(), volumes.size());

  // A call on a volume after its last release is seen, not read from freed memory.
  float level = 0.0f;
  volumes.back()->GetMasterVolumeLevelScalar(&level);
  EXPECT_TRUE(audio.world.over_released());
  EXPECT_NE(audio.world.ledger().find("1 uses after a last release, the first of "
                                      "IAudioEndpointVolume #" +
                                      std::to_string(made)),
            std::string::npos)
      << audio.world.ledger();
}

TEST(fake_core_audio_ledger, reference_from_query_interface_counts) {
  fakes::fake_audio audio;
  fakes::fake_device& mic = audio.add_device(L"Mic", eCapture);

  IMMEndpoint* endpoint = nullptr;
  ASSERT_EQ(mic.QueryInterface(__uuidof(IMMEndpoint), reinterpret_cast<void**>(&endpoint)), S_OK);
  EXPECT_EQ(audio.world.outstanding(), 1);
  EDataFlow flow = eAll;
  EXPECT_EQ(endpoint->GetDataFlow(&flow), S_OK);
  EXPECT_EQ(flow, eCapture);

  void* other = &mic;
  EXPECT_EQ(mic.QueryInterface(__uuidof(IAudioEndpointVolume), &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(audio.world.outstanding(), 1);

  endpoint->Release();
  EXPECT_EQ(audio.world.outstanding(), 0);
}

TEST(fake_core_audio_ledger, second_release_is_flagged) {
  fakes::fake_audio audio;
  fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);

  IAudioEndpointVolume* volume = nullptr;
  ASSERT_EQ(speakers.Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                              reinterpret_cast<void**>(&volume)),
            S_OK);
  EXPECT_FALSE(audio.world.over_released());
  EXPECT_EQ(volume->Release(), 0u);
  EXPECT_FALSE(audio.world.over_released());

  EXPECT_EQ(volume->Release(), 0u);
  EXPECT_TRUE(audio.world.over_released());
  EXPECT_EQ(audio.world.outstanding(), 0);
  EXPECT_NE(audio.world.ledger().find("IAudioEndpointVolume"), std::string::npos)
      << audio.world.ledger();
}

TEST(fake_core_audio_faults, failed_call_leaves_out_value_untouched) {
  fakes::fake_audio audio;
  fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
  speakers.level = 0.25f;

  IAudioEndpointVolume* volume = nullptr;
  ASSERT_EQ(speakers.Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                              reinterpret_cast<void**>(&volume)),
            S_OK);

  audio.world.fail("IAudioEndpointVolume::GetMasterVolumeLevelScalar");
  float level = -7.0f;
  EXPECT_EQ(volume->GetMasterVolumeLevelScalar(&level), E_FAIL);
  EXPECT_EQ(level, -7.0f);
  EXPECT_EQ(volume->GetMasterVolumeLevelScalar(&level), E_FAIL);
  EXPECT_EQ(level, -7.0f);

  audio.world.clear_faults();
  EXPECT_EQ(volume->GetMasterVolumeLevelScalar(&level), S_OK);
  EXPECT_EQ(level, 0.25f);

  audio.world.fail("IMMDevice::GetId");
  wchar_t preset_text[] = L"preset";
  LPWSTR id = preset_text;
  EXPECT_EQ(speakers.GetId(&id), E_FAIL);
  EXPECT_EQ(id, preset_text);

  audio.world.fail("IMMDevice::Activate");
  IAudioEndpointVolume* second = volume;
  EXPECT_EQ(speakers.Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                              reinterpret_cast<void**>(&second)),
            E_FAIL);
  EXPECT_EQ(second, volume);

  // No default set: the natural failure, still without touching the out-value.
  IMMDeviceEnumerator* enumerator = audio.new_enumerator();
  IMMDevice* device = &speakers;
  EXPECT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device), E_NOTFOUND);
  EXPECT_EQ(device, static_cast<IMMDevice*>(&speakers));

  enumerator->Release();
  volume->Release();
  EXPECT_EQ(audio.world.outstanding(), 0) << audio.world.ledger();
  EXPECT_FALSE(audio.world.over_released());
}

TEST(fake_core_audio_faults, fail_call_hits_exactly_the_nth_call) {
  fakes::fake_audio audio;
  audio.add_device(L"Speakers", eRender);
  audio.add_device(L"Headphones", eRender);
  IMMDeviceEnumerator* enumerator = audio.new_enumerator();

  // Calls 0..4: EnumAudioEndpoints, GetCount, Item, Item, GetCount.
  audio.world.fail_call(3);

  IMMDeviceCollection* collection = nullptr;
  ASSERT_EQ(enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &collection), S_OK);
  UINT count = 0;
  EXPECT_EQ(collection->GetCount(&count), S_OK);
  EXPECT_EQ(count, 2u);

  IMMDevice* first = nullptr;
  EXPECT_EQ(collection->Item(0, &first), S_OK);
  ASSERT_NE(first, nullptr);
  IMMDevice* second = nullptr;
  EXPECT_EQ(collection->Item(1, &second), E_FAIL);
  EXPECT_EQ(second, nullptr);
  count = 9;
  EXPECT_EQ(collection->GetCount(&count), S_OK);
  EXPECT_EQ(count, 2u);

  const std::vector<std::string> expected = {
      "IMMDeviceEnumerator::EnumAudioEndpoints", "IMMDeviceCollection::GetCount",
      "IMMDeviceCollection::Item", "IMMDeviceCollection::Item", "IMMDeviceCollection::GetCount"};
  EXPECT_EQ(audio.world.calls(), expected);

  first->Release();
  collection->Release();
  enumerator->Release();
  EXPECT_EQ(audio.world.outstanding(), 0) << audio.world.ledger();
  EXPECT_FALSE(audio.world.over_released());
}

TEST(fake_core_audio_callbacks, unregister_releases_or_keeps_as_told) {
  for (const bool keeps : {false, true}) {
    SCOPED_TRACE(keeps ? "keeps" : "releases");
    counted_callback callback;
    {
      fakes::fake_audio audio;
      fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
      speakers.keeps_unregistered_callbacks = keeps;
      IAudioEndpointVolume* volume = nullptr;
      ASSERT_EQ(speakers.Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                                  reinterpret_cast<void**>(&volume)),
                S_OK);
      fakes::fake_endpoint_volume& fake = *speakers.volumes().back();

      ASSERT_EQ(volume->RegisterControlChangeNotify(&callback), S_OK);
      EXPECT_EQ(callback.references, 2u);
      ASSERT_EQ(volume->UnregisterControlChangeNotify(&callback), S_OK);
      EXPECT_TRUE(fake.callbacks().empty());
      EXPECT_EQ(callback.references, keeps ? 2u : 1u);
      EXPECT_EQ(fake.kept().size(), keeps ? 1u : 0u);
      EXPECT_EQ(fake.release_kept(), keeps ? std::vector<ULONG>{1} : std::vector<ULONG>{});
      EXPECT_EQ(callback.references, 1u);
      EXPECT_TRUE(fake.kept().empty());

      // Kept once more and left to the end of the volume.
      ASSERT_EQ(volume->RegisterControlChangeNotify(&callback), S_OK);
      ASSERT_EQ(volume->UnregisterControlChangeNotify(&callback), S_OK);
      volume->Release();
      EXPECT_EQ(audio.world.outstanding(), 0) << audio.world.ledger();
    }
    EXPECT_EQ(callback.references, 1u);
  }
}

// A test's own event context: any GUID but GUID_NULL.
constexpr GUID own_context = {
    0x6c616201, 0x7e57, 0x4c0e, {0x9a, 0x11, 0x3c, 0x0f, 0x7e, 0x57, 0x00, 0x01}};

// A callback that unregisters itself from the volume when it is told.
class leaving_callback final : public counted_references<IAudioEndpointVolumeCallback> {
public:
  IAudioEndpointVolume* volume = nullptr;
  int told = 0;
  HRESULT STDMETHODCALLTYPE OnNotify(AUDIO_VOLUME_NOTIFICATION_DATA*) override {
    ++told;
    return volume->UnregisterControlChangeNotify(this);
  }
};

TEST(fake_core_audio_callbacks, a_set_call_tells_every_volume_of_the_device_with_its_context) {
  const struct {
    const char* call;
    std::function<HRESULT(IAudioEndpointVolume&, LPCGUID)> make;
  } cases[] = {
      {"SetMasterVolumeLevelScalar",
       [](IAudioEndpointVolume& v, LPCGUID c) { return v.SetMasterVolumeLevelScalar(0.25f, c); }},
      {"SetMasterVolumeLevel",
       [](IAudioEndpointVolume& v, LPCGUID c) { return v.SetMasterVolumeLevel(-6.0f, c); }},
      {"SetChannelVolumeLevelScalar",
       [](IAudioEndpointVolume& v, LPCGUID c) {
         return v.SetChannelVolumeLevelScalar(1, 0.125f, c);
       }},
      {"SetChannelVolumeLevel",
       [](IAudioEndpointVolume& v, LPCGUID c) { return v.SetChannelVolumeLevel(0, -65.25f, c); }},
      {"SetMute", [](IAudioEndpointVolume& v, LPCGUID c) { return v.SetMute(TRUE, c); }},
      {"VolumeStepUp", [](IAudioEndpointVolume& v, LPCGUID c) { return v.VolumeStepUp(c); }},
      {"VolumeStepDown", [](IAudioEndpointVolume& v, LPCGUID c) { return v.VolumeStepDown(c); }},
  };
  for (const auto& c : cases) {
    for (const LPCGUID context : {&own_context, static_cast<LPCGUID>(nullptr)}) {
      SCOPED_TRACE(std::string(c.call) + (context ? " with a context" : " without one"));
      heard_endpoint first;
      heard_endpoint second;
      {
        fakes::fake_audio audio;
        fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
        speakers.level = 0.5f;
        IAudioEndpointVolume* volumes[2] = {};
        for (IAudioEndpointVolume*& volume : volumes)
          ASSERT_EQ(speakers.Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                                      reinterpret_cast<void**>(&volume)),
                    S_OK);
        ASSERT_EQ(volumes[0]->RegisterControlChangeNotify(&first), S_OK);
        ASSERT_EQ(volumes[1]->RegisterControlChangeNotify(&second), S_OK);
        // The caller's own copy goes before anyone is told: the double keeps the value.
        GUID sent = context ? *context : GUID_NULL;
        ASSERT_EQ(c.make(*volumes[0], context ? &sent : nullptr), S_OK);
        sent = GUID_NULL;
        EXPECT_EQ(speakers.source.has_context, context != nullptr);
        EXPECT_TRUE(IsEqualGUID(speakers.source.context, context ? own_context : GUID_NULL));
        EXPECT_EQ(speakers.source.sender, GetCurrentProcessId());
        EXPECT_TRUE(speakers.mute || speakers.channel_level(0) != 0.5f ||
                    speakers.channel_level(1) != 0.5f);
        for (const heard_endpoint* callback : {&first, &second}) {
          const std::vector<heard_change> heard = callback->heard.all();
          ASSERT_EQ(heard.size(), 1u);
          EXPECT_EQ(heard[0].has_context, context != nullptr);
          EXPECT_TRUE(IsEqualGUID(heard[0].context, context ? own_context : GUID_NULL));
          EXPECT_EQ(heard[0].level, speakers.level);
          EXPECT_EQ(heard[0].mute, speakers.mute);
          EXPECT_EQ(heard[0].channels,
                    (std::vector<float>{speakers.channel_level(0), speakers.channel_level(1)}));
        }
        ASSERT_EQ(volumes[0]->UnregisterControlChangeNotify(&first), S_OK);
        ASSERT_EQ(volumes[1]->UnregisterControlChangeNotify(&second), S_OK);
        for (IAudioEndpointVolume* volume : volumes)
          volume->Release();
        EXPECT_EQ(audio.world.outstanding(), 0) << audio.world.ledger();
        EXPECT_FALSE(audio.world.over_released()) << audio.world.ledger();
      }
      EXPECT_EQ(first.references, 1u);
      EXPECT_EQ(second.references, 1u);
    }
  }
}

TEST(fake_core_audio_callbacks, what_changes_nothing_or_is_not_told_reaches_no_callback) {
  heard_endpoint heard;
  leaving_callback leaving;
  {
    fakes::fake_audio audio;
    fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
    IAudioEndpointVolume* volume = nullptr;
    ASSERT_EQ(speakers.Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                                reinterpret_cast<void**>(&volume)),
              S_OK);
    ASSERT_EQ(volume->RegisterControlChangeNotify(&heard), S_OK);
    // The mute as it is: S_FALSE, no change, nobody told, the last change's source stays.
    EXPECT_EQ(volume->SetMute(FALSE, &own_context), S_FALSE);
    EXPECT_EQ(volume->SetMasterVolumeLevelScalar(2.0f, &own_context), E_INVALIDARG);
    EXPECT_EQ(heard.heard.count(), 0u);
    EXPECT_FALSE(speakers.source.has_context);
    // A world that does not tell its own changes keeps their source all the same.
    audio.world.tells_own_changes = false;
    EXPECT_EQ(volume->SetMasterVolumeLevelScalar(0.5f, &own_context), S_OK);
    EXPECT_EQ(heard.heard.count(), 0u);
    EXPECT_TRUE(speakers.source.has_context);
    audio.world.tells_own_changes = true;
    // A callback that unregisters itself while told is told once and released once.
    leaving.volume = volume;
    ASSERT_EQ(volume->RegisterControlChangeNotify(&leaving), S_OK);
    EXPECT_EQ(volume->SetMute(TRUE, nullptr), S_OK);
    EXPECT_EQ(volume->SetMute(FALSE, nullptr), S_OK);
    EXPECT_EQ(leaving.told, 1);
    EXPECT_EQ(leaving.references, 1u);
    EXPECT_EQ(heard.heard.count(), 2u);
    ASSERT_EQ(volume->UnregisterControlChangeNotify(&heard), S_OK);
    volume->Release();
    EXPECT_EQ(audio.world.outstanding(), 0) << audio.world.ledger();
  }
  EXPECT_EQ(heard.references, 1u);
}

TEST(fake_core_audio_world, on_call_sees_each_call_on_its_double_before_it_acts) {
  fakes::fake_audio audio;
  fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
  std::vector<std::string> seen;
  audio.world.on_call = [&](const fakes::fake_object& object, const char* name) {
    seen.push_back(std::string(name) + " on " + object.describe() + " at " +
                   std::to_string(speakers.level));
  };
  IAudioEndpointVolume* volume = nullptr;
  ASSERT_EQ(speakers.Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                              reinterpret_cast<void**>(&volume)),
            S_OK);
  EXPECT_EQ(volume->SetMasterVolumeLevelScalar(0.5f, nullptr), S_OK);
  const std::vector<std::string> expected = {
      "IMMDevice::Activate on " + speakers.describe() + " at " + std::to_string(1.0f),
      "IAudioEndpointVolume::SetMasterVolumeLevelScalar on " +
          speakers.volumes().back()->describe() + " at " + std::to_string(1.0f)};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(speakers.level, 0.5f);
  volume->Release();
}

TEST(fake_policy_config, changes_defaults_per_role_and_counts_its_references) {
  fakes::fake_audio audio;
  fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
  fakes::fake_device& headphones = audio.add_device(L"Headphones", eRender);
  audio.set_default(eRender, &speakers);
  fakes::fake_policy_class& policy_class = audio.world.make<fakes::fake_policy_class>(audio);

  IPolicyConfig* policy = nullptr;
  ASSERT_EQ(policy_class.CreateInstance(nullptr, __uuidof(IPolicyConfig),
                                        reinterpret_cast<void**>(&policy)),
            S_OK);
  EXPECT_EQ(policy->SetDefaultEndpoint(headphones.id.c_str(), eMultimedia), S_OK);
  EXPECT_EQ(policy->SetDefaultEndpoint(L"{0.0.0.00000000}.{nothing}", eConsole), E_NOTFOUND);
  EXPECT_EQ(policy->SetDefaultEndpoint(headphones.id.c_str(), static_cast<ERole>(3)), E_INVALIDARG);
  ASSERT_EQ(policy_class.changes.size(), 1u);

  IMMDeviceEnumerator* enumerator = audio.new_enumerator();
  for (const ERole role : {eConsole, eMultimedia, eCommunications}) {
    IMMDevice* device = nullptr;
    ASSERT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, role, &device), S_OK);
    EXPECT_EQ(device, role == eMultimedia ? static_cast<IMMDevice*>(&headphones)
                                          : static_cast<IMMDevice*>(&speakers));
    device->Release();
  }
  enumerator->Release();

  EXPECT_EQ(audio.world.outstanding(), 1);
  EXPECT_NE(audio.world.ledger().find("IPolicyConfig"), std::string::npos) << audio.world.ledger();
  policy->Release();
  EXPECT_EQ(audio.world.outstanding(), 0) << audio.world.ledger();

  audio.world.fail("IClassFactory::CreateInstance");
  EXPECT_EQ(policy_class.CreateInstance(nullptr, __uuidof(IPolicyConfig),
                                        reinterpret_cast<void**>(&policy)),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(policy, nullptr);
}

TEST(fake_core_audio_faults, a_fault_after_n_calls_lets_them_through_then_fails_every_later_one) {
  fakes::fake_audio audio;
  fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
  fakes::fake_device& other = audio.add_device(L"Other", eRender);
  speakers.fail("IMMDevice::GetState", 2);
  other.fail("*", 1);
  audio.world.fail("IMMDevice::GetId", 1);
  DWORD state = 0;
  std::vector<HRESULT> seen;
  for (int i = 0; i < 4; ++i)
    seen.push_back(speakers.GetState(&state));
  EXPECT_EQ(seen, (std::vector<HRESULT>{S_OK, S_OK, E_FAIL, E_FAIL}));
  // "*" counts every method of the double.
  EXPECT_EQ(other.GetState(&state), S_OK);
  EXPECT_EQ(other.GetDataFlow(nullptr), E_FAIL);
  // A world-wide fault counts the calls of every double together.
  LPWSTR id = nullptr;
  EXPECT_EQ(other.GetId(&id), E_FAIL);
  EXPECT_EQ(speakers.GetId(&id), E_FAIL);
  audio.world.clear_faults();
  EXPECT_EQ(speakers.GetState(&state), S_OK);
  EXPECT_EQ(speakers.GetId(&id), S_OK);
  CoTaskMemFree(id);
}

TEST(fake_core_audio_world, on_change_follows_every_accepted_change_of_lasting_state) {
  fakes::fake_audio audio;
  fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
  std::vector<const fakes::fake_object*> changed;
  audio.world.on_change = [&](fakes::fake_object& owner) { changed.push_back(&owner); };
  IAudioEndpointVolume* volume = nullptr;
  ASSERT_EQ(speakers.Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                              reinterpret_cast<void**>(&volume)),
            S_OK);
  EXPECT_EQ(volume->SetMasterVolumeLevelScalar(0.5f, nullptr), S_OK);
  EXPECT_EQ(volume->SetMasterVolumeLevelScalar(1.5f, nullptr), E_INVALIDARG);
  EXPECT_EQ(volume->SetMute(TRUE, nullptr), S_OK);
  EXPECT_EQ(volume->SetMute(TRUE, nullptr), S_FALSE);
  speakers.fail("IAudioEndpointVolume::SetMute");
  EXPECT_EQ(volume->SetMute(FALSE, nullptr), E_FAIL);
  EXPECT_EQ(volume->VolumeStepDown(nullptr), S_OK);
  EXPECT_EQ(changed, (std::vector<const fakes::fake_object*>(3, &speakers)));
  EXPECT_EQ(speakers.mute, TRUE);
  volume->Release();
}

TEST(fake_core_audio_endpoint, levels_in_db_per_channel_and_in_steps) {
  fakes::fake_audio audio;
  fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
  speakers.min_db = -60.0f;
  speakers.max_db = 0.0f;
  speakers.step_db = 1.5f;
  IAudioEndpointVolume* volume = nullptr;
  ASSERT_EQ(speakers.Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                              reinterpret_cast<void**>(&volume)),
            S_OK);
  float min = 0, max = 0, step = 0;
  EXPECT_EQ(volume->GetVolumeRange(&min, &max, &step), S_OK);
  EXPECT_EQ(std::vector<float>({min, max, step}), std::vector<float>({-60.0f, 0.0f, 1.5f}));
  EXPECT_EQ(volume->SetMasterVolumeLevel(-15.0f, nullptr), S_OK);
  float level = 0;
  EXPECT_EQ(volume->GetMasterVolumeLevelScalar(&level), S_OK);
  EXPECT_FLOAT_EQ(level, 0.75f);
  UINT at = 0, count = 0;
  EXPECT_EQ(volume->GetVolumeStepInfo(&at, &count), S_OK);
  EXPECT_EQ(count, 41u);
  EXPECT_EQ(at, 30u);
  EXPECT_EQ(volume->VolumeStepUp(nullptr), S_OK);
  EXPECT_EQ(volume->GetMasterVolumeLevel(&level), S_OK);
  EXPECT_FLOAT_EQ(level, -13.5f);

  // A quieter right channel keeps its ratio when the master moves; the master is the loudest.
  EXPECT_EQ(volume->SetMasterVolumeLevelScalar(0.8f, nullptr), S_OK);
  EXPECT_EQ(volume->SetChannelVolumeLevelScalar(1, 0.4f, nullptr), S_OK);
  EXPECT_EQ(volume->SetMasterVolumeLevelScalar(0.5f, nullptr), S_OK);
  float left = 0, right = 0;
  EXPECT_EQ(volume->GetChannelVolumeLevelScalar(0, &left), S_OK);
  EXPECT_EQ(volume->GetChannelVolumeLevelScalar(1, &right), S_OK);
  EXPECT_FLOAT_EQ(left, 0.5f);
  EXPECT_FLOAT_EQ(right, 0.25f);
  EXPECT_EQ(volume->GetChannelVolumeLevelScalar(2, &right), E_INVALIDARG);
  volume->Release();
  EXPECT_EQ(audio.world.outstanding(), 0) << audio.world.ledger();
}

TEST(fake_core_audio_defaults, each_role_has_its_own_default) {
  fakes::fake_audio audio;
  fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
  fakes::fake_device& headset = audio.add_device(L"Headset", eRender);
  audio.set_default(eRender, &speakers);
  audio.set_default(eRender, eCommunications, &headset);
  IMMDeviceEnumerator* enumerator = audio.new_enumerator();
  for (const auto& [role, expected] : {std::pair<ERole, fakes::fake_device*>{eConsole, &speakers},
                                       {eMultimedia, &speakers},
                                       {eCommunications, &headset}}) {
    IMMDevice* device = nullptr;
    EXPECT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, role, &device), S_OK);
    EXPECT_EQ(device, static_cast<IMMDevice*>(expected));
    device->Release();
  }
  IMMDevice* none = nullptr;
  EXPECT_EQ(enumerator->GetDefaultAudioEndpoint(eCapture, eCommunications, &none), E_NOTFOUND);
  enumerator->Release();
  EXPECT_EQ(audio.world.outstanding(), 0) << audio.world.ledger();
}

TEST(fake_core_audio_world, on_idle_follows_the_release_of_the_last_reference_on_any_double) {
  fakes::fake_audio audio;
  fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
  audio.set_default(eRender, &speakers);
  int idle = 0;
  audio.world.on_idle = [&] { ++idle; };
  IMMDeviceEnumerator* enumerator = audio.new_enumerator();
  IMMDevice* device = nullptr;
  ASSERT_EQ(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device), S_OK);
  enumerator->Release();
  EXPECT_EQ(idle, 0);
  device->Release();
  EXPECT_EQ(idle, 1);
  // A release too many holds nothing more: no second call.
  device->Release();
  EXPECT_EQ(idle, 1);
  EXPECT_TRUE(audio.world.over_released());
}

} // namespace
