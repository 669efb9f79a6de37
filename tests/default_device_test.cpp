// Making a device the default, through the Core Audio mixer and the policy configuration
// service that CoCreateInstance finds: here the double, registered as the process's class
// object for the service's class id.
#include "front/command_state.h"
#include "mixer/zo_com.h"
#include "mixer/zo_mxr_ca.h"
#include "mixer/zo_policy_config.h"
#include "support/each_failing_call.h"
#include "support/ledger.h"
#include "support/policy_machine.h"
#include "support/run_captured.h"

#include "fake_core_audio.h"
#include "fake_policy_config.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using zolib::mxr::zo_mxr;
using zolib::mxr::zo_mxr_ca;

// Speakers are the default playback device for every role, Microphone the default recording
// device; Headphones and Headset Microphone are there to be chosen.
struct machine : policy_machine {
  fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
  fakes::fake_device& headphones = audio.add_device(L"Headphones", eRender);
  fakes::fake_device& microphone = audio.add_device(L"Microphone", eCapture);
  fakes::fake_device& headset = audio.add_device(L"Headset Microphone", eCapture);

  machine() {
    audio.set_default(eRender, &speakers);
    audio.set_default(eCapture, &microphone);
  }
};

TEST(default_device, the_class_object_is_what_cocreateinstance_finds) {
  machine m;
  ASSERT_TRUE(m.com.ok());
  ASSERT_TRUE(m.registration->ok());
  std::unique_ptr<zo_mxr> mixer = m.mixer();
  std::unique_ptr<zo_mxr::zo_dev> device(mixer->get_device_by_name(L"Headphones", nullptr));
  ASSERT_TRUE(device);
  EXPECT_TRUE(device->make_default(zolib::mxr::role_console));
  EXPECT_EQ(m.audio.world.count("IClassFactory::CreateInstance"), 1u);
  EXPECT_EQ(m.audio.world.count("IPolicyConfig::SetDefaultEndpoint"), 1u);
  device.reset();
  mixer.reset();
  m.expect_all_released();
}

TEST(default_device, set_default_endpoint_sits_in_the_fourteenth_slot) {
  // IUnknown's three methods and the ten before it come first, as the service has them.
  machine m;
  zolib::zo_com_ptr<IPolicyConfig> policy;
  ASSERT_EQ(m.policy.CreateInstance(nullptr, __uuidof(IPolicyConfig), policy.put_void()), S_OK);
  using set_default_endpoint = HRESULT(STDMETHODCALLTYPE*)(IPolicyConfig*, LPCWSTR, ERole);
  void* const* const slots = *reinterpret_cast<void* const* const*>(policy.get());
  const auto call = reinterpret_cast<set_default_endpoint>(slots[13]);
  EXPECT_EQ(call(policy.get(), m.headphones.id.c_str(), eCommunications), S_OK);
  ASSERT_EQ(m.policy.changes.size(), 1u);
  EXPECT_EQ(m.policy.changes[0].role, eCommunications);
  EXPECT_EQ(m.audio.default_device(eRender, eCommunications), &m.headphones);
  policy.reset();
  m.expect_all_released();
}

// The GUID of a text in braces as the platform reads it; all zeros when it refuses the text.
GUID published(const wchar_t* text) {
  GUID id = {};
  if (FAILED(IIDFromString(text, &id)))
    id = GUID{};
  return id;
}

// The ids the program declares itself, against the texts published for them.
TEST(policy_ids, are_the_published_ones) {
  EXPECT_EQ(__uuidof(IPolicyConfig), published(L"{F8679F50-850A-41CF-9C72-430F290290C8}"));
  CLSID policy_class = {};
  ASSERT_EQ(CLSIDFromString(L"{870AF99C-171D-4F9E-AF0D-E63DF40C2BC9}", &policy_class), S_OK);
  EXPECT_EQ(zolib::mxr::clsid_policy_config, policy_class);
}

// Ids stated as text read as the platform reads the same text, in either letter case.
TEST(guid_from_text, reads_a_text_as_the_platform_does) {
  constexpr struct {
    GUID id;
    const wchar_t* text;
  } cases[] = {
      {zolib::guid_from_text("00000000-0000-0000-C000-000000000046"),
       L"{00000000-0000-0000-C000-000000000046}"},
      {zolib::guid_from_text("a95664d2-9614-4f35-a746-de8db63617e6"),
       L"{A95664D2-9614-4F35-A746-DE8DB63617E6}"},
      {zolib::guid_from_text("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"),
       L"{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"},
      {zolib::guid_from_text("01234567-89AB-CDEF-0123-456789abcdef"),
       L"{01234567-89AB-CDEF-0123-456789ABCDEF}"},
  };
  for (const auto& c : cases) {
    GUID id = {};
    ASSERT_EQ(IIDFromString(c.text, &id), S_OK) << ::testing::PrintToString(std::wstring(c.text));
    EXPECT_EQ(c.id, id) << ::testing::PrintToString(std::wstring(c.text));
  }
}

TEST(default_device, each_role_set_changes_exactly_its_roles_in_order) {
  struct role_case {
    uint32_t roles;
    std::vector<ERole> changed;
  } const cases[] = {
      {zolib::mxr::role_console, {eConsole}},
      {zolib::mxr::role_multimedia, {eMultimedia}},
      {zolib::mxr::role_communications, {eCommunications}},
      {zolib::mxr::role_all, {eConsole, eMultimedia, eCommunications}},
      {zolib::mxr::role_console | zolib::mxr::role_communications, {eConsole, eCommunications}},
      // Bits beyond the three roles are ignored.
      {zolib::mxr::role_multimedia | 0x80000008u, {eMultimedia}},
  };
  for (const role_case& c : cases) {
    machine m;
    std::unique_ptr<zo_mxr> mixer = m.mixer();
    std::unique_ptr<zo_mxr::zo_dev> device(mixer->get_device_by_name(L"Headphones", nullptr));
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->make_default(c.roles)) << c.roles;
    std::vector<ERole> changed;
    for (const fakes::default_change& change : m.policy.changes) {
      EXPECT_EQ(change.id, m.headphones.id);
      changed.push_back(change.role);
    }
    EXPECT_EQ(changed, c.changed) << c.roles;
    for (const ERole role : {eConsole, eMultimedia, eCommunications}) {
      const bool changed_here = (c.roles & (1u << role)) != 0;
      EXPECT_EQ(m.audio.default_device(eRender, role), changed_here ? &m.headphones : &m.speakers)
          << c.roles << " role " << role;
      EXPECT_EQ(m.audio.default_device(eCapture, role), &m.microphone) << c.roles;
    }
    device.reset();
    mixer.reset();
    m.expect_all_released();
  }
}

TEST(default_device, a_set_without_a_role_asks_nothing_of_the_platform) {
  machine m;
  std::unique_ptr<zo_mxr> mixer = m.mixer();
  std::unique_ptr<zo_mxr::zo_dev> device(mixer->get_device_by_name(L"Headphones", nullptr));
  ASSERT_TRUE(device);
  const size_t calls = m.audio.world.calls().size();
  EXPECT_FALSE(device->make_default(0));
  EXPECT_FALSE(device->make_default(0x10u));
  EXPECT_EQ(m.audio.world.calls().size(), calls);
  device.reset();
  mixer.reset();
  m.expect_all_released();
}

TEST(default_device, a_recording_device_becomes_the_recording_default_only) {
  machine m;
  std::unique_ptr<zo_mxr> mixer = m.mixer();
  std::unique_ptr<zo_mxr::zo_dev> device(mixer->get_device_by_name(L"Headset", nullptr));
  ASSERT_TRUE(device);
  EXPECT_TRUE(device->make_default(zolib::mxr::role_all));
  EXPECT_EQ(m.defaults(eCapture), std::vector<fakes::fake_device*>(3, &m.headset));
  EXPECT_EQ(m.defaults(eRender), std::vector<fakes::fake_device*>(3, &m.speakers));
  device.reset();
  mixer.reset();
  m.expect_all_released();
}

TEST(default_device, a_missing_service_or_a_refusal_is_a_failure) {
  struct missing_case {
    const char* what;
    void (*spoil)(machine&);
  } const cases[] = {
      // Wine's own registry has no such class (the end-to-end suite checks that).
      {"class not registered", [](machine& m) { m.registration.reset(); }},
      {"class object fails",
       [](machine& m) { m.audio.world.fail("IClassFactory::CreateInstance"); }},
      {"service refuses",
       [](machine& m) { m.audio.world.fail("IPolicyConfig::SetDefaultEndpoint"); }},
      {"endpoint gone", [](machine& m) { m.headphones.state = DEVICE_STATE_UNPLUGGED; }},
  };
  for (const missing_case& c : cases) {
    machine m;
    std::unique_ptr<zo_mxr> mixer = m.mixer();
    std::unique_ptr<zo_mxr::zo_dev> device(mixer->get_device_by_name(L"Headphones", nullptr));
    ASSERT_TRUE(device);
    c.spoil(m);
    EXPECT_FALSE(device->make_default(zolib::mxr::role_all)) << c.what;
    EXPECT_EQ(m.defaults(eRender), std::vector<fakes::fake_device*>(3, &m.speakers)) << c.what;
    device.reset();
    mixer.reset();
    m.expect_all_released();
  }
}

TEST(default_device, without_com_the_service_is_missing_and_nothing_breaks) {
  fakes::fake_audio audio;
  fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
  audio.set_default(eRender, &speakers);
  std::unique_ptr<zo_mxr> mixer = std::make_unique<zo_mxr_ca>(audio.new_enumerator());
  std::unique_ptr<zo_mxr::zo_dev> device(mixer->get_device_by_name(nullptr, nullptr));
  ASSERT_TRUE(device);
  EXPECT_FALSE(device->make_default(zolib::mxr::role_all));
  device.reset();
  mixer.reset();
  expect_each_released_once(audio.world);
}

TEST(default_device, a_refusal_midway_puts_back_the_roles_switched_before_it) {
  for (const std::size_t refused : {1u, 2u}) {
    machine m;
    m.audio.set_default(eRender, eCommunications, &m.headphones);
    // A later role is refused once; putting back goes through.
    m.audio.world.fail("IPolicyConfig::SetDefaultEndpoint", refused, 1);
    std::unique_ptr<zo_mxr> mixer = m.mixer();
    std::unique_ptr<zo_mxr::zo_dev> device(mixer->get_device_by_name(L"Headphones", nullptr));
    ASSERT_TRUE(device);
    EXPECT_FALSE(device->make_default(zolib::mxr::role_all)) << refused;
    EXPECT_EQ(m.audio.world.count("IPolicyConfig::SetDefaultEndpoint"), 2 * refused + 1);
    EXPECT_EQ(m.defaults(eRender),
              (std::vector<fakes::fake_device*>{&m.speakers, &m.speakers, &m.headphones}))
        << refused;
    device.reset();
    mixer.reset();
    m.expect_all_released();
  }
}

TEST(default_device, a_role_without_a_default_is_switched_and_has_nothing_to_put_back) {
  // No multimedia default: E_NOTFOUND is no failed read, so every role switches.
  {
    machine m;
    m.audio.set_default(eRender, eMultimedia, nullptr);
    std::unique_ptr<zo_mxr> mixer = m.mixer();
    std::unique_ptr<zo_mxr::zo_dev> device(mixer->get_device_by_name(L"Headphones", nullptr));
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->make_default(zolib::mxr::role_all));
    EXPECT_EQ(m.defaults(eRender), std::vector<fakes::fake_device*>(3, &m.headphones));
    device.reset();
    mixer.reset();
    m.expect_all_released();
  }
  // Refused at communications: console goes back, multimedia had no default to go back to.
  machine m;
  m.audio.set_default(eRender, eMultimedia, nullptr);
  m.audio.world.fail("IPolicyConfig::SetDefaultEndpoint", 2, 1);
  std::unique_ptr<zo_mxr> mixer = m.mixer();
  std::unique_ptr<zo_mxr::zo_dev> device(mixer->get_device_by_name(L"Headphones", nullptr));
  ASSERT_TRUE(device);
  EXPECT_FALSE(device->make_default(zolib::mxr::role_all));
  EXPECT_EQ(m.audio.world.count("IPolicyConfig::SetDefaultEndpoint"), 4u);
  EXPECT_EQ(m.defaults(eRender),
            (std::vector<fakes::fake_device*>{&m.speakers, &m.headphones, &m.speakers}));
  device.reset();
  mixer.reset();
  m.expect_all_released();
}

TEST(default_device, a_default_that_cannot_be_read_switches_nothing) {
  for (const char* failing : {"IMMDeviceEnumerator::GetDefaultAudioEndpoint", "IMMDevice::GetId"}) {
    machine m;
    std::unique_ptr<zo_mxr> mixer = m.mixer();
    std::unique_ptr<zo_mxr::zo_dev> device(mixer->get_device_by_name(L"Headphones", nullptr));
    ASSERT_TRUE(device);
    m.audio.world.fail(failing);
    EXPECT_FALSE(device->make_default(zolib::mxr::role_all)) << failing;
    EXPECT_EQ(m.audio.world.count("IPolicyConfig::SetDefaultEndpoint"), 0u) << failing;
    EXPECT_EQ(m.defaults(eRender), std::vector<fakes::fake_device*>(3, &m.speakers)) << failing;
    // One role alone has nothing to put back and reads nothing.
    m.audio.world.clear_faults();
    m.audio.world.fail(failing);
    EXPECT_TRUE(device->make_default(zolib::mxr::role_multimedia)) << failing;
    device.reset();
    mixer.reset();
    m.expect_all_released();
  }
}

// Runs arguments as the entry does, with the program's string table, through the real mixer.
using session = machine_session<machine>;

TEST(default_device_command, switches_and_sets_in_one_argument) {
  session s;
  uint32_t result = 1;
  EXPECT_EQ(s.run({L"$Headphones * m50"}, &result),
            "Device: Headphones\r\nDefault: Headphones\r\nControl: Headphones : Volume =  50\r\n");
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(s.m.defaults(eRender), std::vector<fakes::fake_device*>(3, &s.m.headphones));
  EXPECT_EQ(s.m.headphones.scalars_set, std::vector<float>{0.5f + 0.000001f});
  EXPECT_TRUE(s.m.speakers.scalars_set.empty());
  s.end();
}

TEST(default_device_command, each_form_of_the_unit_reaches_its_roles) {
  struct form_case {
    const wchar_t* argument;
    std::vector<fakes::fake_device*> (*expected)(machine&);
  } const cases[] = {
      {L"$Headphones *",
       [](machine& m) { return std::vector<fakes::fake_device*>(3, &m.headphones); }},
      {L"$Headphones *0",
       [](machine& m) {
         return std::vector<fakes::fake_device*>{&m.headphones, &m.speakers, &m.speakers};
       }},
      {L"$Headphones *1",
       [](machine& m) {
         return std::vector<fakes::fake_device*>{&m.speakers, &m.headphones, &m.speakers};
       }},
      {L"$Headphones *2",
       [](machine& m) {
         return std::vector<fakes::fake_device*>{&m.speakers, &m.speakers, &m.headphones};
       }},
  };
  for (const form_case& c : cases) {
    session s;
    uint32_t result = 1;
    EXPECT_EQ(s.run({c.argument}, &result), "Device: Headphones\r\nDefault: Headphones\r\n")
        << c.argument;
    EXPECT_EQ(result, 0u) << c.argument;
    EXPECT_EQ(s.m.defaults(eRender), c.expected(s.m)) << c.argument;
    EXPECT_EQ(s.m.defaults(eCapture), std::vector<fakes::fake_device*>(3, &s.m.microphone));
    s.end();
  }
}

TEST(default_device_command, a_refused_call_gives_40006_after_the_device_line) {
  session s;
  s.m.audio.world.fail("IPolicyConfig::SetDefaultEndpoint");
  uint32_t result = 0;
  EXPECT_EQ(s.run({L"$Headphones * m50"}, &result), "Device: Headphones\r\nDevice control failed.");
  EXPECT_EQ(result, 40006u);
  EXPECT_TRUE(s.m.headphones.scalars_set.empty());
  EXPECT_FALSE(s.state.control);
  s.end();
}

TEST(default_device_command, a_role_number_beyond_the_three_changes_nothing) {
  session s;
  uint32_t result = 0;
  EXPECT_EQ(s.run({L"$Headphones *3"}, &result), "Device: Headphones\r\nparameter error.");
  EXPECT_EQ(result, 40005u);
  EXPECT_EQ(s.m.audio.world.count("IClassFactory::CreateInstance"), 0u);
  EXPECT_EQ(s.m.defaults(eRender), std::vector<fakes::fake_device*>(3, &s.m.speakers));
  s.end();
}

TEST(default_device_command, every_failing_platform_call_is_survived_and_released) {
  fail_each_call(5, [](size_t fault) {
    session s;
    s.m.audio.world.fail_call(fault);
    uint32_t result = 1;
    const std::string output = s.run({L"$Headphones * m50"}, &result);
    if (fault == no_fault) {
      EXPECT_EQ(result, 0u);
    }
    EXPECT_TRUE(result == 0 || result == 40006) << result;
    // The line comes only when the device is the default for all three roles.
    const bool said_default = output.find("Default: Headphones\r\n") != std::string::npos;
    EXPECT_EQ(said_default,
              s.m.defaults(eRender) == std::vector<fakes::fake_device*>(3, &s.m.headphones))
        << output;
    if (result == 0) {
      EXPECT_TRUE(said_default) << output;
    }
    const std::vector<std::string> calls = s.m.audio.world.calls();
    s.end();
    return calls;
  });
}

} // namespace
