#include "front/command_state.h"
#include "front/options.h"
#include "mixer/zo_mxr_ca.h"
#include "support/each_failing_call.h"
#include "support/ledger.h"
#include "support/run_captured.h"

#include "fake_core_audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using zolib::mxr::zo_mxr;
using zolib::mxr::zo_mxr_ca;

// A machine with three playback devices, two sharing a prefix, a recording device and a
// device in another state; "Speakers" is the default playback device, "Microphone" the
// default recording device.
struct machine {
  fakes::fake_audio audio;
  fakes::fake_device& desk_left = audio.add_device(L"Desk Speakers Left", eRender);
  fakes::fake_device& desk_right = audio.add_device(L"Desk Speakers Right", eRender);
  fakes::fake_device& unplugged = audio.add_device(L"Unplugged Headphones", eRender);
  fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
  fakes::fake_device& microphone = audio.add_device(L"Microphone", eCapture);

  machine() {
    unplugged.state = DEVICE_STATE_UNPLUGGED;
    audio.set_default(eRender, &speakers);
    audio.set_default(eCapture, &microphone);
  }

  std::unique_ptr<zo_mxr> mixer() { return std::make_unique<zo_mxr_ca>(audio.new_enumerator()); }

  void expect_all_released() const { expect_each_released_once(audio.world); }
};

std::wstring name_of(zo_mxr::zo_dev* device) {
  return device ? device->get_name() : L"(none)";
}

std::wstring found_by_name(zo_mxr& mixer, const wchar_t* name) {
  std::unique_ptr<zo_mxr::zo_dev> device(mixer.get_device_by_name(name, nullptr));
  return name_of(device.get());
}

TEST(core_audio_devices, names_find_defaults_and_prefixes) {
  struct name_case {
    const wchar_t* name;
    const wchar_t* found;
  } const cases[] = {
      {nullptr, L"Speakers"},
      {L"__Out__", L"Speakers"},
      {L"__In__", L"Microphone"},
      {L"__out__", L"(none)"},
      {L"__Out_", L"(none)"},
      {L"__IN__", L"(none)"},
      {L"", L"Desk Speakers Left"},
      {L"Desk", L"Desk Speakers Left"},
      {L"Desk Speakers R", L"Desk Speakers Right"},
      {L"Speakers", L"Speakers"},
      {L"Speakers and more", L"(none)"},
      {L"speakers", L"(none)"},
      {L"Micro", L"Microphone"},
      {L"Unplugged", L"(none)"},
  };
  machine m;
  std::unique_ptr<zo_mxr> mixer = m.mixer();
  for (const name_case& c : cases)
    EXPECT_EQ(found_by_name(*mixer, c.name), c.found) << (c.name ? c.name : L"null");
  mixer.reset();
  m.expect_all_released();
}

TEST(core_audio_devices, an_exact_endpoint_id_selects_its_device) {
  machine m;
  // Two devices of one name: only the id reaches the second.
  fakes::fake_device& twin = m.audio.add_device(L"Speakers", eRender);
  // A friendly name that begins with another device's id: the id comes first.
  fakes::fake_device& odd = m.audio.add_device(L"", eRender);
  odd.name = m.desk_right.id + L" copy";
  m.speakers.id = L"{0.0.0.00000000}.{5eaf00d0-aaaa-4bbb-8ccc-0123456789ab}";
  struct id_case {
    std::wstring name;
    const fakes::fake_device* found;
  } const cases[] = {
      {twin.id, &twin},
      {m.speakers.id, &m.speakers},
      {m.microphone.id, &m.microphone},
      {m.desk_right.id, &m.desk_right},
      // A device in another state is not reached by its id, nor by its name.
      {m.unplugged.id, nullptr},
      // Part of an id, or an id in another case, is a name like any other.
      {m.speakers.id.substr(0, 10), &odd},
      {L"{0.0.0.00000000}.{5EAF00D0-AAAA-4BBB-8CCC-0123456789AB}", nullptr},
      {twin.id + L"x", nullptr},
      {L"Speakers", &m.speakers},
  };
  std::unique_ptr<zo_mxr> mixer = m.mixer();
  for (const id_case& c : cases) {
    std::unique_ptr<zo_mxr::zo_dev> device(mixer->get_device_by_name(c.name.c_str(), nullptr));
    ASSERT_EQ(device != nullptr, c.found != nullptr) << c.name;
    if (device) {
      EXPECT_EQ(std::wstring(device->get_id()), c.found->id) << c.name;
      EXPECT_EQ(std::wstring(device->get_name()), c.found->name) << c.name;
    }
  }
  // The reserved names keep their meaning even when an endpoint carries them as its id.
  m.desk_left.id = L"__In__";
  std::unique_ptr<zo_mxr::zo_dev> device(mixer->get_device_by_name(L"__In__", nullptr));
  EXPECT_EQ(name_of(device.get()), L"Microphone");
  device.reset();
  mixer.reset();
  m.expect_all_released();
}

TEST(core_audio_devices, only_the_very_id_selects_when_the_service_matches_ids_loosely) {
  using match = fakes::fake_audio::id_match;
  const std::wstring id = L"{0.0.0.00000000}.{5eaf00d0-aaaa-4bbb-8ccc-0123456789ab}";
  for (match mode : {match::exact, match::ignoring_case, match::by_prefix}) {
    machine m;
    m.audio.id_matching = mode;
    // Earlier in the list, an id that a loose service takes for the asked one.
    m.desk_left.id = L"{0.0.0.00000000}.{5EAF00D0-AAAA-4BBB-8CCC-0123456789AB}";
    m.desk_right.id = id + L"0";
    m.speakers.id = id;
    struct id_case {
      std::wstring name;
      const wchar_t* found;
    } const cases[] = {
        {id, L"Speakers"},
        {m.desk_left.id, L"Desk Speakers Left"},
        {m.desk_right.id, L"Desk Speakers Right"},
        {L"{0.0.0.00000000}.{5EAF00D0-AAAA-4BBB-8CCC-0123456789Ab}", L"(none)"},
        {id.substr(0, 20), L"(none)"},
    };
    std::unique_ptr<zo_mxr> mixer = m.mixer();
    for (const id_case& c : cases)
      EXPECT_EQ(found_by_name(*mixer, c.name.c_str()), c.found)
          << c.name << ", matching " << static_cast<int>(mode);
    mixer.reset();
    m.expect_all_released();
  }
}

TEST(core_audio_devices, the_index_walks_the_active_endpoints) {
  machine m;
  std::unique_ptr<zo_mxr> mixer = m.mixer();
  EXPECT_TRUE(mixer->has_device_map());
  ASSERT_EQ(mixer->get_device_count(), 4u);
  const wchar_t* const expected[] = {L"Desk Speakers Left", L"Desk Speakers Right", L"Speakers",
                                     L"Microphone"};
  for (uint32_t i = 0; i < 4; ++i) {
    std::unique_ptr<zo_mxr::zo_dev> device(mixer->get_device_by_index(i, nullptr));
    EXPECT_EQ(name_of(device.get()), expected[i]);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->get_device_id_count(), 1u);
    EXPECT_EQ(device->is_capture(), i == 3);
  }
  for (uint32_t beyond : {4u, 5u, 0xFFFFFFFFu})
    EXPECT_EQ(mixer->get_device_by_index(beyond, nullptr), nullptr) << beyond;
  mixer.reset();
  m.expect_all_released();
}

TEST(core_audio_devices, an_endpoint_whose_id_or_name_cannot_be_read_hides_no_later_one) {
  struct unreadable_case {
    const char* what;
    void (*spoil)(fakes::fake_device&);
  } const cases[] = {
      {"GetId fails", [](fakes::fake_device& d) { d.fail("IMMDevice::GetId"); }},
      {"empty id", [](fakes::fake_device& d) { d.id.clear(); }},
      {"OpenPropertyStore fails",
       [](fakes::fake_device& d) { d.fail("IMMDevice::OpenPropertyStore"); }},
      {"GetValue fails", [](fakes::fake_device& d) { d.fail("IPropertyStore::GetValue"); }},
      {"name not a text", [](fakes::fake_device& d) { d.name_type = VT_UI4; }},
  };
  for (const unreadable_case& c : cases) {
    machine m;
    c.spoil(m.desk_right);
    std::unique_ptr<zo_mxr> mixer = m.mixer();
    EXPECT_EQ(found_by_name(*mixer, L"Desk Speakers Left"), L"Desk Speakers Left") << c.what;
    EXPECT_EQ(found_by_name(*mixer, L"Desk Speakers R"), L"(none)") << c.what;
    // The devices after it are still found, by name, by id and by position.
    EXPECT_EQ(found_by_name(*mixer, L"Speakers"), L"Speakers") << c.what;
    EXPECT_EQ(found_by_name(*mixer, L"Micro"), L"Microphone") << c.what;
    EXPECT_EQ(found_by_name(*mixer, m.microphone.id.c_str()), L"Microphone") << c.what;
    EXPECT_EQ(mixer->get_device_count(), 4u) << c.what;
    EXPECT_EQ(mixer->get_device_by_index(1, nullptr), nullptr) << c.what;
    std::unique_ptr<zo_mxr::zo_dev> third(mixer->get_device_by_index(2, nullptr));
    EXPECT_EQ(name_of(third.get()), L"Speakers") << c.what;
    third.reset();
    mixer.reset();
    m.expect_all_released();
  }
}

TEST(core_audio_devices, an_unreadable_default_endpoint_gives_no_default_device) {
  for (const char* failing : {"IMMDevice::GetId", "IMMDevice::OpenPropertyStore"}) {
    machine m;
    m.speakers.fail(failing);
    std::unique_ptr<zo_mxr> mixer = m.mixer();
    EXPECT_EQ(found_by_name(*mixer, nullptr), L"(none)") << failing;
    EXPECT_EQ(found_by_name(*mixer, L"__Out__"), L"(none)") << failing;
    EXPECT_EQ(found_by_name(*mixer, L"__In__"), L"Microphone") << failing;
    mixer.reset();
    m.expect_all_released();
  }
}

TEST(core_audio_devices, an_endpoint_with_an_empty_name_is_a_device) {
  // An empty text, or a store that holds no name at all.
  for (VARTYPE type : {VARTYPE(VT_LPWSTR), VARTYPE(VT_EMPTY)}) {
    machine m;
    m.speakers.name.clear();
    m.speakers.name_type = type;
    std::unique_ptr<zo_mxr> mixer = m.mixer();
    for (const wchar_t* name :
         {static_cast<const wchar_t*>(nullptr), L"__Out__", m.speakers.id.c_str()}) {
      std::unique_ptr<zo_mxr::zo_dev> device(mixer->get_device_by_name(name, nullptr));
      ASSERT_TRUE(device) << type;
      EXPECT_STREQ(device->get_name(), L"") << type;
      EXPECT_EQ(std::wstring(device->get_id()), m.speakers.id) << type;
    }
    std::unique_ptr<zo_mxr::zo_dev> listed(mixer->get_device_by_index(2, nullptr));
    ASSERT_TRUE(listed) << type;
    EXPECT_STREQ(listed->get_name(), L"") << type;
    listed.reset();
    // A prefix of other names finds the devices after it.
    EXPECT_EQ(found_by_name(*mixer, L"Micro"), L"Microphone") << type;
    mixer.reset();
    m.expect_all_released();
  }
}

TEST(core_audio_devices, no_default_endpoint_gives_no_default_device) {
  machine m;
  m.audio.set_default(eRender, nullptr);
  std::unique_ptr<zo_mxr> mixer = m.mixer();
  EXPECT_EQ(found_by_name(*mixer, nullptr), L"(none)");
  EXPECT_EQ(found_by_name(*mixer, L"__Out__"), L"(none)");
  EXPECT_EQ(found_by_name(*mixer, L"__In__"), L"Microphone");
  mixer.reset();
  m.expect_all_released();
}

TEST(core_audio_devices, a_mixer_without_enumerator_has_no_devices) {
  // COM is not initialised on this thread, so creating the system's enumerator fails.
  std::unique_ptr<zo_mxr> mixer;
  zolib::mxr::create_mixer(mixer);
  ASSERT_TRUE(mixer);
  EXPECT_EQ(mixer->get_device_count(), 0u);
  EXPECT_EQ(mixer->get_device_by_name(nullptr, nullptr), nullptr);
  EXPECT_EQ(mixer->get_device_by_name(L"Speakers", nullptr), nullptr);
  EXPECT_EQ(mixer->get_device_by_index(0, nullptr), nullptr);

  command_state state;
  state.mixer = std::move(mixer);
  uint32_t result = 0;
  EXPECT_EQ(run_captured(state, {L"m50"}, &result), "");
  EXPECT_EQ(result, 40006u);
}

TEST(core_audio_devices, failed_data_flow_reads_as_playback) {
  for (const char* failing : {"IMMDevice::QueryInterface", "IMMEndpoint::GetDataFlow"}) {
    machine m;
    std::unique_ptr<zo_mxr> mixer = m.mixer();
    std::unique_ptr<zo_mxr::zo_dev> device(mixer->get_device_by_name(L"__In__", nullptr));
    ASSERT_TRUE(device);
    m.audio.world.fail(failing);
    EXPECT_FALSE(device->is_capture()) << failing;
    device.reset();
    mixer.reset();
    m.expect_all_released();
  }
}

// An endpoint whose QueryInterface answers the given result, writing a new reference to itself
// or null, and notes whether the out-value it was given was preset to null.
class answering_endpoint final : public fakes::fake_com<IMMEndpoint> {
public:
  answering_endpoint(fakes::fake_world& world, HRESULT result, bool writes)
      : fake_com(world, "answering endpoint"), result(result), writes(writes) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    found_preset = found_preset && *out == nullptr;
    *out = writes ? hand_out() : nullptr;
    return result;
  }
  HRESULT STDMETHODCALLTYPE GetDataFlow(EDataFlow* out) override {
    *out = eRender;
    return S_OK;
  }

  bool found_preset = true;

private:
  HRESULT result;
  bool writes;
};

TEST(com_holder, try_query_holds_what_the_query_gave_and_nothing_on_failure) {
  struct query_case {
    const char* what;
    HRESULT result;
    bool writes;
    bool held;
  } const cases[] = {
      {"success", S_OK, true, true},
      {"E_NOINTERFACE", E_NOINTERFACE, false, false},
      {"success with a null pointer", S_OK, false, false},
      {"a failure that still wrote a pointer", E_FAIL, true, false},
  };
  for (const query_case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::fake_world world;
    auto& source = world.make<answering_endpoint>(c.result, c.writes);
    {
      zolib::zo_com_ptr<IMMEndpoint> holder;
      holder.attach(source.hand_out());
      const zolib::zo_com_ptr<IMMEndpoint> queried = holder.try_query<IMMEndpoint>();
      EXPECT_TRUE(source.found_preset);
      EXPECT_EQ(queried.get(), c.held ? static_cast<IMMEndpoint*>(&source) : nullptr);
      EXPECT_EQ(source.references(), c.held ? 2 : 1);
      // The same from an interface held without a holder.
      const zolib::zo_com_ptr<IMMEndpoint> again = zolib::try_query<IMMEndpoint>(holder.get());
      EXPECT_EQ(again.get(), queried.get());
    }
    expect_each_released_once(world);
  }
}

TEST(com_holder, try_query_over_a_device_double_and_an_empty_holder) {
  machine m;
  {
    zolib::zo_com_ptr<IMMDevice> device;
    device.attach(m.speakers.hand_out());
    const zolib::zo_com_ptr<IMMEndpoint> endpoint = device.try_query<IMMEndpoint>();
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint.get(), static_cast<IMMEndpoint*>(&m.speakers));
    EXPECT_FALSE(device.try_query<IPart>());
    m.audio.world.fail("IMMDevice::QueryInterface");
    EXPECT_FALSE(device.try_query<IMMEndpoint>());
    EXPECT_FALSE(zolib::zo_com_ptr<IMMDevice>().try_query<IMMEndpoint>());
  }
  m.expect_all_released();
}

// Runs control commands against the machine through the real mixer classes.
using session = machine_session<machine>;

TEST(master_control, commands_send_the_nudged_and_clamped_scalar) {
  struct scalar_case {
    const wchar_t* argument;
    float level_before;
    float sent;
    const char* status;
  } const cases[] = {
      {L"m50", 1.0f, 0.5f + 0.000001f, "Control: Speakers : Volume =  50\r\n"},
      {L"m+5", 0.3f, 0.35f + 0.000001f, "Control: Speakers : Volume =  35\r\n"},
      {L"m-5-", 0.3f, 0.25f + 0.000001f, "Control: Speakers : Volume =  25 [Mute]\r\n"},
      {L"m150", 0.3f, 1.0f, "Control: Speakers : Volume =  100\r\n"},
      {L"m-20", 0.1f, 0.0f, "Control: Speakers : Volume =   0\r\n"},
      {L"m0", 0.3f, 0.0f, "Control: Speakers : Volume =   0\r\n"},
      {L"m+100", 0.5f, 1.0f, "Control: Speakers : Volume =  100\r\n"},
  };
  for (const scalar_case& c : cases) {
    session s;
    s.m.speakers.level = c.level_before;
    uint32_t result = 1;
    const std::string output = s.run({c.argument}, &result);
    EXPECT_EQ(result, 0u) << c.argument;
    ASSERT_EQ(s.m.speakers.scalars_set.size(), 1u) << c.argument;
    EXPECT_EQ(s.m.speakers.scalars_set[0], c.sent) << c.argument;
    EXPECT_EQ(output, std::string("Device: Speakers\r\n") + c.status) << c.argument;
    s.end();
  }
}

TEST(master_control, zero_is_sent_exactly) {
  session s;
  s.run({L"m0"});
  ASSERT_EQ(s.m.speakers.scalars_set.size(), 1u);
  EXPECT_EQ(std::signbit(s.m.speakers.scalars_set[0]), false);
  EXPECT_EQ(s.m.speakers.scalars_set[0], 0.0f);
  s.end();
}

TEST(master_control, every_whole_percent_reads_back_unchanged) {
  machine m;
  std::unique_ptr<zo_mxr> mixer = m.mixer();
  std::unique_ptr<zo_mxr::zo_dev> device(mixer->get_device_by_name(nullptr, nullptr));
  ASSERT_TRUE(device);
  std::unique_ptr<zo_mxr::zo_ctl> control(device->get_control(0, 7, 1234));
  ASSERT_TRUE(control);
  EXPECT_STREQ(control->get_name(), L"Speakers");
  EXPECT_EQ(control->get_channels(), 1u);
  EXPECT_EQ(control->get_device(), device.get());
  for (int32_t percent = 0; percent <= 100; ++percent) {
    EXPECT_TRUE(control->set_volume(percent));
    EXPECT_EQ(control->get_volume(), percent);
  }
  control.reset();
  device.reset();
  mixer.reset();
  m.expect_all_released();
}

TEST(master_control, mute_toggles_and_balance_is_kept_only) {
  session s;
  EXPECT_EQ(s.run({L"m!"}), "Device: Speakers\r\nControl: Speakers : Volume =  100 [Mute]\r\n");
  EXPECT_EQ(s.run({L"m!"}), "Control: Speakers : Volume =  100\r\n");
  EXPECT_EQ(s.run({L"b-20m40"}), "Control: Speakers : Volume =  40\r\n");
  EXPECT_EQ(s.m.speakers.scalars_set.back(), 0.4f + 0.000001f);
  ASSERT_TRUE(s.state.control);
  EXPECT_EQ(s.state.control->get_balance(), -20);

  struct balance_case {
    int32_t set;
    int32_t read;
  } const balances[] = {{150, 100}, {-150, -100}, {53, 52}, {-53, -52}, {0, 0}, {100, 100}};
  for (const balance_case& c : balances) {
    EXPECT_TRUE(s.state.control->set_balance(c.set));
    EXPECT_EQ(s.state.control->get_balance(), c.read) << c.set;
  }
  s.end();
}

TEST(master_control, failed_reads_give_their_presets_and_no_status_line) {
  session s;
  s.m.speakers.level = 0.7f;
  s.m.speakers.mute = TRUE;
  s.m.audio.world.fail("IAudioEndpointVolume::GetMasterVolumeLevelScalar");
  s.m.audio.world.fail("IAudioEndpointVolume::GetMute");
  EXPECT_EQ(s.run({L"m"}), "Device: Speakers\r\n");
  EXPECT_EQ(s.state.control->get_volume(), 0);
  EXPECT_FALSE(s.state.control->get_mute());
  // The toggle starts from the mute read as off; the line would show levels never read.
  EXPECT_EQ(s.run({L"m!"}), "");
  EXPECT_EQ(s.m.speakers.mutes_set, std::vector<BOOL>{TRUE});
  s.end();
}

TEST(master_control, no_endpoint_volume_is_a_failed_control) {
  session s;
  s.m.speakers.has_endpoint_volume = false;
  uint32_t result = 0;
  EXPECT_EQ(s.run({L"m50"}, &result), "Device: Speakers\r\n");
  EXPECT_EQ(result, 40006u);
  EXPECT_FALSE(s.state.control);
  s.end();
}

TEST(master_control, a_refused_level_or_mute_prints_the_state_and_fails) {
  struct refusal_case {
    const char* refused;
    const wchar_t* argument;
    const char* status;
  } const cases[] = {
      {"IAudioEndpointVolume::SetMasterVolumeLevelScalar", L"m50",
       "Control: Speakers : Volume =  100\r\n"},
      {"IAudioEndpointVolume::SetMute", L"m-", "Control: Speakers : Volume =  100\r\n"},
      {"IAudioEndpointVolume::SetMute", L"m!", "Control: Speakers : Volume =  100\r\n"},
  };
  for (const refusal_case& c : cases) {
    session s;
    s.m.speakers.level = 1.0f;
    s.m.audio.world.fail(c.refused);
    uint32_t result = 0;
    EXPECT_EQ(s.run({c.argument}, &result), std::string("Device: Speakers\r\n") + c.status)
        << c.refused;
    EXPECT_EQ(result, 40006u) << c.refused;
    s.end();
  }
  {
    // m50 needs no read: it is sent, and the status line, which would show a level never
    // read, gives way to 40006.
    session s;
    s.m.speakers.level = 1.0f;
    s.m.audio.world.fail("IAudioEndpointVolume::GetMasterVolumeLevelScalar");
    uint32_t result = 0;
    EXPECT_EQ(s.run({L"m50"}, &result), "Device: Speakers\r\n");
    EXPECT_EQ(result, 40006u);
    EXPECT_NEAR(s.m.speakers.level, 0.5f, 0.0001f);
    s.end();
  }
  session s;
  uint32_t result = 1;
  EXPECT_EQ(s.run({L"m50-"}, &result),
            "Device: Speakers\r\nControl: Speakers : Volume =  50 [Mute]\r\n");
  EXPECT_EQ(result, 0u);
  s.end();
}

TEST(master_control, every_failing_platform_call_is_survived_and_released) {
  fail_each_call(10, [](size_t fault) {
    session s;
    s.m.audio.world.fail_call(fault);
    uint32_t result = 1;
    const std::string output = s.run({L"$Speak", L"m+5!"}, &result);
    EXPECT_TRUE(result == 0 || result == 40006) << result;
    if (result == 0) {
      EXPECT_NE(output.find("Control: "), std::string::npos) << output;
    }
    const std::vector<std::string> calls = s.m.audio.world.calls();
    s.end();
    return calls;
  });
}

} // namespace
