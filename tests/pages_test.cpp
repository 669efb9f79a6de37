#include "base/system_library.h"
#include "front/pages/page_builder.h"
#include "front/pages/version_line.h"
#include "mixer/zo_mxr_ca.h"
#include "resources/version.h"
#include "support/ledger.h"
#include "support/reach_cases.h"
#include "support/recording_mixer.h"
#include "topology/zo_devs_map.h"

#include "fake_topology.h"

#include <audioclient.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using zolib::mxr::zo_mxr;
using zolib::mxr::zo_mxr_ca;

// Lines joined with CR LF after each.
std::wstring lines(std::initializer_list<const wchar_t*> items) {
  std::wstring text;
  for (const wchar_t* item : items)
    text += std::wstring(item) + L"\r\n";
  return text;
}

const wchar_t* const frame = L"========================================";

std::wstring list_of(fakes::fake_audio& audio, bool map) {
  page_builder builder(std::make_unique<zo_mxr_ca>(audio.new_enumerator()));
  return map ? builder.build_device_map_page() : builder.build_device_info_page();
}

TEST(device_pages, the_codec_fixtures_in_full) {
  fakes::fake_audio audio;
  fakes::hd_audio_playback(audio);
  fakes::hd_audio_recording(audio);
  const std::wstring ksjack = L"KsJackDesc";
  EXPECT_EQ(
      list_of(audio, true),
      lines({frame,
             L"Speakers (HD Audio)",
             L"    <Playback Device>:IAudioEndpointVolume[VM],IAudioEndpointVolumeEx,IAudioClient,"
             L"IDeviceTopology",
             L"    [0]Speakers(00010000): Conn-PhysExt: KsJackDesc: "
             L"<DFF21CE1-F70F-11D0-B917-00A0C9223196>",
             L"        [0]Master Mute(00000001): Subunit: Mute: NODE-MUTE",
             L"            [0]Master Volume(00000002): Subunit: Volume,PeakMeter,ParChDbLevel: "
             L"NODE-VOLUME",
             L"                [0]Sum(00000003): Subunit: : NODE-SUM",
             L"                    [0]Wave(00000004): Subunit: Volume,PeakMeter,ParChDbLevel: "
             L"NODE-VOLUME",
             L"                        [0]Wave Mute(00000005): Subunit: Mute: NODE-MUTE",
             L"                            [0]Wave Out(00010001): Conn-PhysInt: : "
             L"<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
             L"                                [0]Wave Pin(00010000): Conn-SoftIO: : "
             L"<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
             L"                    [1]Line Volume(00000006): Subunit: Volume,PeakMeter,"
             L"ParChDbLevel: NODE-VOLUME",
             L"                        [0]Line Mute(00000007): Subunit: Mute: NODE-MUTE",
             L"                            [0]Line In(00010002): Conn-PhysExt: KsJackDesc: "
             L"<DFF21FE3-F70F-11D0-B917-00A0C9223196>",
             L"                                [0]Line Pin(00010000): Conn-SoftIO: : "
             L"<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
             L"                    [2]CD Volume(00000008): Subunit: Volume,PeakMeter,ParChDbLevel: "
             L"NODE-VOLUME",
             L"                        [0]CD Mute(00000009): Subunit: Mute: NODE-MUTE",
             L"                            [0]CD In(00010003): Conn-PhysExt: KsJackDesc: "
             L"<DFF220E3-F70F-11D0-B917-00A0C9223196>",
             L"                                [0]CD Pin(00010001): Conn-SoftIO: : "
             L"<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
             L"                    [3]Mic Volume(0000000a): Subunit: Volume,PeakMeter,"
             L"ParChDbLevel: NODE-VOLUME",
             L"                        [0]Mic Mute(0000000b): Subunit: Mute: NODE-MUTE",
             L"                            [0]Mic In(00010004): Conn-PhysExt: KsJackDesc: "
             L"<DFF21BE1-F70F-11D0-B917-00A0C9223196>",
             L"                                [0]Mic Pin(00010002): Conn-SoftIO: : "
             L"<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
             L"",
             frame,
             L"Microphone (HD Audio)",
             L"    <Recording Device>:IAudioEndpointVolume[VM],IAudioEndpointVolumeEx,IAudioClient,"
             L"IDeviceTopology",
             L"    [0]Mic In(00010000): Conn-PhysExt: KsJackDesc: "
             L"<DFF21BE1-F70F-11D0-B917-00A0C9223196>",
             L"        [0]Mic Boost(00000001): Subunit: Volume,PeakMeter,ParChDbLevel: NODE-VOLUME",
             L"            [0]Capture Volume(00000002): Subunit: Volume,PeakMeter,ParChDbLevel: "
             L"NODE-VOLUME",
             L"                [0]Capture Mute(00000003): Subunit: Mute: NODE-MUTE",
             L"                    [0]Input Select(00000004): Subunit: MuxIn: NODE-MUX",
             L"                        [0]ADC(00000005): Subunit: : "
             L"<4D837FE0-C555-11D0-8A2B-00A0C9255AC1>",
             L"                            [0]Capture Pin(00010002): Conn-SoftIO: : "
             L"<6994AD04-93EF-11D0-A3CC-00A0C9223196>",
             L""}));
  EXPECT_EQ(list_of(audio, false),
            lines({frame, L"Speakers (HD Audio)", L"    [M] Speakers (HD Audio) (ch=1)",
                   L"    [0] Speakers (ch=2)", L"    [1]  (ch=2)", L"    [2] Line In (ch=2)",
                   L"    [3] CD In (ch=2)", L"    [4] Mic In (ch=2)", L"", frame,
                   L"Microphone (HD Audio)", L"    [M] Microphone (HD Audio) (ch=1)",
                   L"    [0] Mic In (ch=2)", L""}));
  expect_each_released_once(audio.world);
}

// A playback endpoint whose adapter jack J is the first part, for one-line map cases.
struct small_map {
  fakes::fake_audio audio;
  fakes::topology_builder g{audio};
  fakes::fake_device& device = audio.add_device(L"Device", eRender);
  fakes::fake_topology& endpoint = g.topology(device.id);
  fakes::fake_topology& adapter = g.topology(L"{adapter}");
  fakes::fake_part& c0 = endpoint.connector(L"Endpoint", 0x10000, Software_Fixed, In);
  fakes::fake_part& j = adapter.connector(L"J", 0x10001, Physical_External, Out);

  small_map() {
    j.subtype = fakes::node_sum;
    g.connect(c0, j);
    g.attach(device, endpoint);
  }

  // The body of the device's map.
  std::wstring body() {
    zo_mxr_ca mixer(audio.new_enumerator());
    std::unique_ptr<zo_mxr::zo_dev> found(mixer.get_device_by_index(0, nullptr));
    wide_text text;
    if (found)
      found->append_map(text);
    found.reset();
    return text.text();
  }
  std::wstring part_lines() {
    const std::wstring all = body();
    const size_t header_end = all.find(L"\r\n");
    return header_end == std::wstring::npos ? L"" : all.substr(header_end + 2);
  }
};

const wchar_t* const plain_header =
    L"    <Playback Device>:IAudioEndpointVolume[--],IDeviceTopology";

TEST(device_map, header_names_what_the_endpoint_activates) {
  struct header_case {
    const char* what;
    void (*shape)(small_map&);
    const wchar_t* header;
  } const cases[] = {
      {"volume in hardware, all four",
       [](small_map& m) {
         m.device.hardware_support = ENDPOINT_HARDWARE_SUPPORT_VOLUME;
         m.device.offered = {__uuidof(IAudioEndpointVolumeEx), __uuidof(IAudioClient)};
       },
       L"    <Playback Device>:IAudioEndpointVolume[V-],IAudioEndpointVolumeEx,IAudioClient,"
       L"IDeviceTopology"},
      {"recording, support query fails",
       [](small_map& m) {
         m.device.flow = eCapture;
         m.audio.world.fail("IAudioEndpointVolume::QueryHardwareSupport");
       },
       L"    <Recording Device>:IAudioEndpointVolume,IDeviceTopology"},
      {"no endpoint volume", [](small_map& m) { m.device.has_endpoint_volume = false; },
       L"    <Playback Device>:IDeviceTopology"},
      {"mute in hardware", [](small_map& m) { m.device.hardware_support = 2; },
       L"    <Playback Device>:IAudioEndpointVolume[-M],IDeviceTopology"},
  };
  for (const header_case& c : cases) {
    small_map m;
    c.shape(m);
    const std::wstring body = m.body();
    EXPECT_EQ(body.substr(0, body.find(L"\r\n")), c.header) << c.what;
    expect_each_released_once(m.audio.world);
  }
}

TEST(device_map, bodies_that_end_early) {
  {
    small_map m;
    m.device.topology = nullptr;
    EXPECT_EQ(m.body(), L"") << "no topology: no header";
  }
  {
    small_map m;
    m.device.fail("IMMDevice::QueryInterface");
    EXPECT_EQ(m.body(), L"") << "no IMMEndpoint";
  }
  {
    small_map m;
    m.c0.connected_to = nullptr;
    EXPECT_EQ(m.body(), lines({plain_header})) << "endpoint connector not connected";
  }
}

TEST(device_map, part_lines_show_what_each_part_reads_as) {
  struct line_case {
    const char* what;
    void (*shape)(small_map&);
    const wchar_t* line;
  } const cases[] = {
      {"a connector", [](small_map&) {}, L"    [0]J(00010001): Conn-PhysExt: : NODE-SUM"},
      {"a name with a line end and other control characters",
       [](small_map& m) { m.j.name = L"Line\r\nTwo\t\x1b\x7f 50%%"; },
       L"    [0]Line??Two??? 50%%(00010001): Conn-PhysExt: : NODE-SUM"},
      {"empty name", [](small_map& m) { m.j.name = L""; },
       L"    [0]UNKNOWN(00010001): Conn-PhysExt: : NODE-SUM"},
      {"name fails", [](small_map& m) { m.j.fail("IPart::GetName"); },
       L"    [0]UNKNOWN(00010001): Conn-PhysExt: : NODE-SUM"},
      {"local id fails", [](small_map& m) { m.j.fail("IPart::GetLocalId"); },
       L"    [0]J(00000000): Conn-PhysExt: : NODE-SUM"},
      {"type fails", [](small_map& m) { m.j.fail("IPart::GetPartType"); },
       L"    [0]J(00010001): Subunit: : NODE-SUM"},
      {"connector type fails", [](small_map& m) { m.j.fail("IConnector::GetType"); },
       L"    [0]J(00010001): Conn-Unkown: : NODE-SUM"},
      {"no IConnector", [](small_map& m) { m.j.gives_connector = false; },
       L"    [0]J(00010001): Conn-Unkown: : NODE-SUM"},
      {"subtype fails", [](small_map& m) { m.j.fail("IPart::GetSubType"); },
       L"    [0]J(00010001): Conn-PhysExt: : <00000000-0000-0000-0000-000000000000>"},
      {"other kinds",
       [](small_map& m) {
         m.j.connector_type = Network;
         m.j.subtype = fakes::node_mux;
       },
       L"    [0]J(00010001): Conn-Network: : NODE-MUX"},
      {"software fixed, volume subtype",
       [](small_map& m) {
         m.j.connector_type = Software_Fixed;
         m.j.subtype = fakes::node_volume;
       },
       L"    [0]J(00010001): Conn-SoftFix: : NODE-VOLUME"},
      {"unknown connector type",
       [](small_map& m) { m.j.connector_type = static_cast<ConnectorType>(9); },
       L"    [0]J(00010001): Conn-Unkown: : NODE-SUM"},
  };
  for (const line_case& c : cases) {
    small_map m;
    c.shape(m);
    EXPECT_EQ(m.part_lines(), lines({c.line})) << c.what;
    expect_each_released_once(m.audio.world);
  }
}

TEST(device_map, all_seventeen_part_interfaces_in_order) {
  small_map m;
  auto& volume = m.adapter.subunit(L"Volume", 26, fakes::node_volume);
  auto& first = m.adapter.subunit(L"A", 1, fakes::node_mute);
  auto& second = m.adapter.subunit(L"B", 2, fakes::node_mute);
  auto& all = m.adapter.subunit(L"All", 3, fakes::node_mute);
  volume.offers(__uuidof(IAudioVolumeLevel)).offers(__uuidof(IPerChannelDbLevel));
  const IID midrange = {
      0x5E54B6D7, 0xB44B, 0x40D9, {0x9A, 0x9E, 0xE6, 0x91, 0xD9, 0xCE, 0x6E, 0xDF}};
  for (const IID& iid :
       {__uuidof(IAudioCaptureClient), __uuidof(IAudioClient), __uuidof(IKsJackDescription),
        __uuidof(IKsFormatSupport), __uuidof(IDeviceSpecificProperty), __uuidof(IPerChannelDbLevel),
        __uuidof(IAudioTreble), __uuidof(IAudioPeakMeter), midrange, __uuidof(IAudioLoudness),
        __uuidof(IAudioChannelConfig), __uuidof(IAudioBass), __uuidof(IAudioAutoGainControl),
        __uuidof(IAudioInputSelector), __uuidof(IAudioOutputSelector), __uuidof(IAudioMute),
        __uuidof(IAudioVolumeLevel)})
    all.offers(iid);
  m.g.flow(first, m.j);
  m.g.flow(second, m.j);
  m.g.flow(volume, m.j);
  m.g.flow(all, volume);
  EXPECT_EQ(m.part_lines(),
            lines({L"    [0]J(00010001): Conn-PhysExt: : NODE-SUM",
                   L"        [0]A(00000001): Subunit: : NODE-MUTE",
                   L"        [1]B(00000002): Subunit: : NODE-MUTE",
                   L"        [2]Volume(0000001a): Subunit: Volume,ParChDbLevel: NODE-VOLUME",
                   L"            [0]All(00000003): Subunit: Volume,Mute,MuxOut,MuxIn,"
                   L"AutoGainControl,Bass,ChannelConfig,Loudness,Midrange,PeakMeter,Treble,"
                   L"ParChDbLevel,DeviceSpecificProperty,KsFormat,KsJackDesc,AudioClient,"
                   L"CaptureClient: NODE-MUTE"}));
  expect_each_released_once(m.audio.world);
}

TEST(device_map, deep_parts_and_long_heads_are_cut_to_their_buffers) {
  small_map m;
  // A chain of 70 parts upstream of J: depths 1 to 70.
  fakes::fake_part* below = &m.j;
  for (UINT depth = 1; depth <= 70; ++depth) {
    auto& part = m.adapter.subunit(L"P", depth, fakes::node_mute);
    m.g.flow(part, *below);
    below = &part;
  }
  const std::wstring name_of_240(240, L'n');
  const std::wstring name_of_300(300, L'x');
  auto& fits = m.adapter.subunit(name_of_240.c_str(), 0x100, fakes::node_sum);
  auto& cut = m.adapter.subunit(name_of_300.c_str(), 0x101, fakes::node_sum);
  m.g.flow(fits, m.j);
  m.g.flow(cut, m.j);

  std::vector<std::wstring> found;
  const std::wstring all = m.part_lines();
  for (size_t at = 0; at < all.size();) {
    const size_t end = all.find(L"\r\n", at);
    found.push_back(all.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(found.size(), 73u);
  const auto indent_of = [](const std::wstring& line) { return line.find(L'['); };
  EXPECT_EQ(indent_of(found[62]), 4u * 63);
  EXPECT_EQ(found[62], std::wstring(252, L' ') + L"[0]P(0000003e): Subunit: : NODE-MUTE");
  EXPECT_EQ(indent_of(found[63]), 252u) << "depth 63";
  EXPECT_EQ(indent_of(found[70]), 252u) << "depth 70";
  // One-digit index, 240 units of name: the head holds exactly 255 units.
  EXPECT_EQ(found[71], L"        [1]" + name_of_240 + L"(00000100): Subunit: : NODE-SUM");
  // A longer name gives up its end; the local id stays.
  EXPECT_EQ(found[72],
            L"        [2]" + name_of_300.substr(0, 240) + L"(00000101): Subunit: : NODE-SUM");
}

// The mixer model over a machine of the test's own, for the frame and the device information
// lines.
std::unique_ptr<zo_mxr> machine(std::vector<recording_mixer::listed_device> devices) {
  recording_mixer::settings config;
  config.has_device = false;
  config.machine = std::move(devices);
  return std::make_unique<recording_mixer>(std::move(config));
}

TEST(device_information, lines_keep_the_numbers_that_reach_the_controls) {
  const recording_mixer::unit a{L"A", 2};
  const recording_mixer::unit b{L"B", 1};
  const recording_mixer::unit nameless{L"", 2};
  const recording_mixer::unit mute_only{L"Mute only", 0};
  const recording_mixer::unit forged{L"Line\rTwo\x01\x1f", 2};
  struct info_case {
    const char* what;
    std::vector<recording_mixer::listed_device> devices;
    std::wstring page;
  } const cases[] = {
      {"master and two units",
       {{L"N", true, true, {&a, &b}}},
       lines({frame, L"N", L"    [M] N (ch=1)", L"    [0] A (ch=2)", L"    [1] B (ch=1)", L""})},
      {"a unit without control leaves its number out",
       {{L"N", true, true, {&a, nullptr, &b}}},
       lines({frame, L"N", L"    [M] N (ch=1)", L"    [0] A (ch=2)", L"    [2] B (ch=1)", L""})},
      {"a control without name, one with no volume",
       {{L"N", true, true, {&nameless, &mute_only}}},
       lines({frame, L"N", L"    [M] N (ch=1)", L"    [0]  (ch=2)", L"    [1] Mute only (ch=0)",
              L""})},
      {"no master", {{L"N", true, false, {&a}}}, lines({frame, L"N", L"    [0] A (ch=2)", L""})},
      {"no controls at all", {{L"N", true, false, {nullptr}}}, lines({frame, L"N", L""})},
      {"three devices, the second does not open",
       {{L"One", true, true, {}},
        {L"Two", false, true, {}},
        {L"Three", true, true, {}},
        {L"Four", true, true, {}}},
       lines({frame, L"One", L"    [M] One (ch=1)", L"", frame, L"Three", L"    [M] Three (ch=1)",
              L"", frame, L"Four", L"    [M] Four (ch=1)", L""})},
      {"names with control characters and percent signs",
       {{L"Rate 50%% Max\nForged", true, true, {&forged}}},
       lines({frame, L"Rate 50%% Max?Forged", L"    [M] Rate 50%% Max?Forged (ch=1)",
              L"    [0] Line?Two?? (ch=2)", L""})},
      {"no devices", {}, L""},
  };
  for (const info_case& c : cases) {
    page_builder builder(machine(c.devices));
    EXPECT_EQ(std::wstring(builder.build_device_info_page()), c.page) << c.what;
  }
}

TEST(device_pages, tell_an_audio_service_out_of_reach_from_one_without_devices) {
  for (const reach_case& c : reach_cases) {
    for (const bool map : {false, true}) {
      fakes::fake_audio audio;
      c.build(audio);
      {
        page_builder builder(std::make_unique<zo_mxr_ca>(audio.new_enumerator()));
        map ? builder.build_device_map_page() : builder.build_device_info_page();
        EXPECT_EQ(builder.devices_listed(), c.listed) << c.what;
      }
      expect_each_released_once(audio.world);
    }
  }
  // No enumerator at all.
  page_builder builder(std::make_unique<zo_mxr_ca>(nullptr));
  EXPECT_STREQ(builder.build_device_info_page(), L"");
  EXPECT_FALSE(builder.devices_listed());
}

TEST(device_map, devices_without_a_topology_give_frames_only) {
  const recording_mixer::unit a{L"A", 2};
  // The recording mixer's devices have no topology to show.
  page_builder builder(machine({{L"One", true, true, {&a}}, {L"Two", true, true, {}}}));
  EXPECT_EQ(std::wstring(builder.build_device_map_page()),
            lines({frame, L"One", L"", frame, L"Two", L""}));
}

// The block of one of the test's own version resources, copied as GetFileVersionInfoW would.
std::vector<unsigned char> version_resource(int id) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(16));
  if (!found)
    return {};
  const unsigned char* bytes =
      static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
  std::vector<unsigned char> block(bytes, bytes + SizeofResource(module, found));
  block.resize(block.size() * 2);
  return block;
}

std::wstring version_line_of(const std::vector<unsigned char>& block) {
  const version_library library;
  wide_text text;
  append_version_line(text, library, block.empty() ? nullptr : block.data());
  return text.text();
}

std::wstring widened(const char* text) {
  return std::wstring(text, text + strlen(text));
}

TEST(version_line, shows_the_program_s_own_values) {
  page_builder builder(machine({}));
  const std::wstring expected =
      widened(QUARN_FILE_DESCRIPTION) + L" ver." + std::to_wstring(QUARN_VERSION_MAJOR) + L"." +
      std::to_wstring(QUARN_VERSION_MINOR) + L"." + std::to_wstring(QUARN_VERSION_PATCH) +
      L" (64bit)\r\n" + widened(QUARN_COPYRIGHT);
  EXPECT_EQ(std::wstring(builder.build_version_page()), expected);
  EXPECT_EQ(version_line_of(version_resource(1)), expected);
}

TEST(version_line, what_cannot_be_read_shows_empty) {
  ASSERT_FALSE(version_resource(2).empty());
  EXPECT_EQ(version_line_of(version_resource(2)), L"Only a description ver.2.7.1 (64bit)\r\n");
  EXPECT_EQ(version_line_of(version_resource(3)), L" ver.3.0.0 (64bit)\r\n");
  EXPECT_EQ(version_line_of({}), L" ver.0.0.0 (64bit)\r\n");
  std::wstring description;
  for (int i = 0; i < 110; ++i)
    description += L"0123456789";
  // The description fills the 1023 units of the line; nothing after it fits.
  EXPECT_EQ(version_line_of(version_resource(4)), description.substr(0, 1023));
}

TEST(system_library, is_loaded_by_its_full_path_in_the_system_folder) {
  wchar_t folder[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  ASSERT_GT(n, 0u);
  for (const wchar_t* name : {L"version.dll", L"uxtheme.dll", L"dwmapi.dll"}) {
    const HMODULE module = load_from_system_folder(name);
    ASSERT_NE(module, nullptr) << name;
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    EXPECT_EQ(_wcsicmp(path, (std::wstring(folder, n) + L"\\" + name).c_str()), 0) << path;
    FreeLibrary(module);
  }
  EXPECT_EQ(load_from_system_folder(L"no such library.dll"), nullptr);
}

TEST(version_line, a_file_without_version_block) {
  const version_library library;
  EXPECT_EQ(library.read_block(L"C:\\no such folder\\quarn.exe"), nullptr);
}

} // namespace
