#include "front/pages/page_builder.h"
#include "front/report/profile_reader.h"
#include "front/report/report.h"
#include "front/report/report_json.h"
#include "mixer/zo_mxr_ca.h"
#include "topology/zo_devs_map.h"

#include "fake_sessions.h"
#include "fake_topology.h"
#include "support/each_failing_call.h"
#include "support/ledger.h"
#include "support/reach_cases.h"
#include "support/map_lines.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using zolib::mxr::zo_mxr;
using zolib::mxr::zo_mxr_ca;

std::string json_of(const report_snapshot& snapshot) {
  narrow_text out;
  write_report_json(snapshot, out);
  return std::string(out.text(), out.length());
}

// Lines joined with CR LF after each.
std::string lines(std::initializer_list<const char*> items) {
  std::string text;
  for (const char* item : items)
    text += std::string(item) + "\r\n";
  return text;
}

report_part& add_part(report_device& device, uint32_t depth, const wchar_t* name, uint32_t id,
                      bool connector, const wchar_t* type,
                      std::initializer_list<const wchar_t*> interfaces) {
  report_part& part = device.topology.add();
  part.depth = depth;
  part.name.assign(name);
  part.local_id = id;
  part.connector = connector;
  part.type.assign(type);
  for (const wchar_t* name_of_interface : interfaces)
    part.interfaces.add() = name_of_interface;
  return part;
}

void set_level(report_level& level, int32_t volume, uint32_t channels, bool has_mute, bool mute) {
  level.volume = volume;
  level.channels = channels;
  level.has_mute = has_mute;
  level.mute = mute;
}

TEST(report_json, the_document_in_full) {
  report_snapshot snapshot;
  snapshot.version.assign(L"1.0.3");
  report_device& speakers = snapshot.devices.add();
  speakers.id.assign(L"{0.0.0.00000000}.{a}");
  speakers.name.assign(L"Speakers");
  speakers.default_roles = zolib::mxr::role_console | zolib::mxr::role_multimedia;
  speakers.has_master = true;
  set_level(speakers.master, 100, 1, true, false);
  speakers.master.has_scalar = true;
  speakers.master.scalar = 1.0f;
  speakers.master.channel_levels.add() = 1.0f;
  speakers.master.channel_levels.add() = 0.55f;
  speakers.master.has_peak = true;
  speakers.master.peak = 0.25f;
  report_control& line_in = speakers.controls.add();
  line_in.number = 0;
  line_in.name.assign(L"Line In");
  set_level(line_in.level, 50, 2, false, false);
  line_in.level.channel_levels.add() = -6.0f;
  line_in.level.channel_levels.add() = -20.25f;
  line_in.level.ranges.add() = report_range{-96.0f, 0.0f, 0.75f};
  line_in.level.ranges.add() = report_range{-34.5f, 12.0f, 1.5f};
  report_control& nameless = speakers.controls.add();
  nameless.number = 2;
  set_level(nameless.level, 0, 0, true, true);
  add_part(speakers, 0, L"Jack", 0x10000, true, L"Conn-PhysExt", {L"KsJackDesc"});
  add_part(speakers, 1, L"Volume", 2, false, L"NODE-VOLUME", {L"Volume", L"ParChDbLevel"});
  add_part(speakers, 2, L"", 3, false, L"<4D837FE0-C555-11D0-8A2B-00A0C9255AC1>", {});
  add_part(speakers, 1, L"Sum", 4, false, L"NODE-SUM", {});
  report_device& mic = snapshot.devices.add();
  mic.id.assign(L"{0.0.1.00000000}.{b}");
  mic.name.assign(L"Mic");
  mic.capture = true;
  mic.default_roles = zolib::mxr::role_communications;
  mic.has_sessions = true;
  report_session& chat = mic.sessions.add();
  chat.name.assign(L"Chat");
  chat.pid = 1234;
  chat.preferred[2].assign(L"{0.0.1.00000000}.{c}");
  chat.volume = 80;
  chat.mute = true;
  chat.has_scalar = true;
  chat.scalar = 0.8f;
  chat.state = zolib::mxr::session_state_active;
  chat.has_peak = true;
  chat.peak = 0.5f;
  // A session whose state and meter could not be read.
  report_session& quiet = mic.sessions.add();
  quiet.name.assign(L"Quiet");
  snapshot.has_other_devices = true;
  const struct {
    const wchar_t* id;
    const wchar_t* name;
    bool capture;
    uint32_t state;
  } others[] = {{L"{0.0.0.00000000}.{d}", L"Digital Output", false, DEVICE_STATE_DISABLED},
                {L"{0.0.1.00000000}.{e}", L"Line In", true, DEVICE_STATE_UNPLUGGED},
                {L"{0.0.0.00000000}.{f}", L"", false, DEVICE_STATE_NOTPRESENT}};
  for (const auto& other : others) {
    report_other_device& entry = snapshot.other_devices.add();
    entry.id.assign(other.id);
    entry.name.assign(other.name);
    entry.capture = other.capture;
    entry.state = other.state;
  }

  const std::string document = json_of(snapshot);
  EXPECT_EQ(
      document,
      lines({
          R"({)",
          R"(  "version": "1.0.3",)",
          R"(  "devices": [)",
          R"(    {)",
          R"(      "id": "{0.0.0.00000000}.{a}",)",
          R"(      "name": "Speakers",)",
          R"(      "flow": "playback",)",
          R"(      "default": ["console", "multimedia"],)",
          R"(      "master": {"volume": 100, "mute": false, "channels": 1, "level": 1.0, )"
          R"("channel_levels": [1.0, 0.55], "peak": 0.25},)",
          R"(      "controls": [)",
          R"(        {"number": 0, "name": "Line In", "volume": 50, "mute": null, "channels": 2, )"
          R"("db": [-6.0, -20.25], "ranges": [[-96.0, 0.0, 0.75], [-34.5, 12.0, 1.5]]},)",
          R"(        {"number": 2, "name": "", "volume": 0, "mute": true, "channels": 0, )"
          R"("db": [], "ranges": []})",
          R"(      ],)",
          R"(      "sessions": null,)",
          R"(      "topology": [)",
          R"(        {)",
          R"(          "name": "Jack",)",
          R"(          "id": 65536,)",
          R"(          "kind": "connector",)",
          R"(          "type": "Conn-PhysExt",)",
          R"(          "interfaces": ["KsJackDesc"],)",
          R"(          "parts": [)",
          R"(            {)",
          R"(              "name": "Volume",)",
          R"(              "id": 2,)",
          R"(              "kind": "subunit",)",
          R"(              "type": "NODE-VOLUME",)",
          R"(              "interfaces": ["Volume", "ParChDbLevel"],)",
          R"(              "parts": [)",
          R"(                {)",
          R"(                  "name": "",)",
          R"(                  "id": 3,)",
          R"(                  "kind": "subunit",)",
          R"(                  "type": "<4D837FE0-C555-11D0-8A2B-00A0C9255AC1>",)",
          R"(                  "interfaces": [],)",
          R"(                  "parts": [])",
          R"(                })",
          R"(              ])",
          R"(            },)",
          R"(            {)",
          R"(              "name": "Sum",)",
          R"(              "id": 4,)",
          R"(              "kind": "subunit",)",
          R"(              "type": "NODE-SUM",)",
          R"(              "interfaces": [],)",
          R"(              "parts": [])",
          R"(            })",
          R"(          ])",
          R"(        })",
          R"(      ])",
          R"(    },)",
          R"(    {)",
          R"(      "id": "{0.0.1.00000000}.{b}",)",
          R"(      "name": "Mic",)",
          R"(      "flow": "recording",)",
          R"(      "default": ["communications"],)",
          R"(      "master": null,)",
          R"(      "controls": [],)",
          R"(      "sessions": [)",
          R"(        {"name": "Chat", "pid": 1234, "volume": 80, "mute": true, "level": 0.8, )"
          R"("preferred_device": )"
          R"({"console": null, "multimedia": null, "communications": "{0.0.1.00000000}.{c}"}, )"
          R"("state": "active", "peak": 0.5},)",
          R"(        {"name": "Quiet", "pid": 0, "volume": 0, "mute": false, "level": null, )"
          R"("preferred_device": {"console": null, "multimedia": null, "communications": null}, )"
          R"("state": null, "peak": null})",
          R"(      ],)",
          R"(      "topology": [])",
          R"(    })",
          R"(  ],)",
          R"(  "other_devices": [)",
          R"(    {"id": "{0.0.0.00000000}.{d}", "name": "Digital Output", "flow": "playback", )"
          R"("state": "disabled"},)",
          R"(    {"id": "{0.0.1.00000000}.{e}", "name": "Line In", "flow": "recording", )"
          R"("state": "unplugged"},)",
          R"(    {"id": "{0.0.0.00000000}.{f}", "name": "", "flow": "playback", )"
          R"("state": "not present"})",
          R"(  ])",
          R"(})",
      }));
  const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(document);
  std::vector<std::string> keys;
  for (const auto& item : parsed["devices"][0].items())
    keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "flow", "default", "master", "controls",
                                            "sessions", "topology"}));
}

TEST(report_json, no_devices_and_parts_deeper_than_one_step) {
  report_snapshot empty;
  EXPECT_EQ(json_of(empty), lines({"{", R"(  "version": "",)", R"(  "devices": [],)",
                                   R"(  "other_devices": null)", "}"}));

  // A part lies below the last shallower one, however deep it is; two parts at the top stay
  // side by side.
  report_snapshot snapshot;
  report_device& device = snapshot.devices.add();
  add_part(device, 0, L"A", 1, true, L"Conn-SoftIO", {});
  add_part(device, 3, L"B", 2, false, L"NODE-MUTE", {});
  add_part(device, 1, L"C", 3, false, L"NODE-MUTE", {});
  add_part(device, 0, L"D", 4, true, L"Conn-SoftIO", {});
  const nlohmann::json topology =
      nlohmann::json::parse(json_of(snapshot))["devices"][0]["topology"];
  ASSERT_EQ(topology.size(), 2u);
  EXPECT_EQ(topology[0]["name"], "A");
  ASSERT_EQ(topology[0]["parts"].size(), 2u);
  EXPECT_EQ(topology[0]["parts"][0]["name"], "B");
  EXPECT_EQ(topology[0]["parts"][1]["name"], "C");
  EXPECT_EQ(topology[1]["name"], "D");
  EXPECT_TRUE(topology[1]["parts"].empty());
}

TEST(report_json, names_go_out_whole_in_utf8_and_escaped) {
  struct text_case {
    const char* what;
    std::wstring name;
    std::string written; // between the quotes
  } const cases[] = {
      {"plain", L"Speakers (HD Audio)", "Speakers (HD Audio)"},
      {"per cent signs stay as they are", L"100%% %s%n", "100%% %s%n"},
      {"quotes and backslashes", L"a\"b\\c/d", "a\\\"b\\\\c/d"},
      {"line ends and tabs", L"Line\nTwo\r\tx", "Line\\u000aTwo\\u000d\\u0009x"},
      {"every C0 control, DEL and C1", std::wstring(L"\x01\x1f\x7f\x85\x9f", 5),
       "\\u0001\\u001f\\u007f\\u0085\\u009f"},
      {"line and paragraph separators", L"\u2028\u2029", "\\u2028\\u2029"},
      {"two and three byte letters", L"K\u00fcche \u30b9\u30d4\u30fc\u30ab\u30fc",
       "K\xc3\xbc"
       "che \xe3\x82\xb9\xe3\x83\x94\xe3\x83\xbc\xe3\x82\xab\xe3\x83\xbc"},
      {"a surrogate pair is one four byte letter", L"\xd83d\xdd0a", "\xf0\x9f\x94\x8a"},
      {"the highest letter", L"\xdbff\xdfff", "\xf4\x8f\xbf\xbf"},
      {"a lone high surrogate before a letter", L"a\xd83dz", "a\\ufffdz"},
      {"a lone high surrogate at the end", L"a\xd83d", "a\\ufffd"},
      {"a lone low surrogate", L"\xdd0a!", "\\ufffd!"},
      {"a low surrogate before a high one", L"\xdd0a\xd83d", "\\ufffd\\ufffd"},
      {"the last letters below the surrogates and above", L"\ud7ff\ue000\uffff",
       "\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf"},
  };
  for (const text_case& c : cases) {
    report_snapshot snapshot;
    report_device& device = snapshot.devices.add();
    device.name.assign(c.name.c_str());
    const std::string document = json_of(snapshot);
    const std::string key = "\r\n      \"name\": \"";
    const size_t start = document.find(key);
    ASSERT_NE(start, std::string::npos) << c.what;
    const size_t end = document.find("\",\r\n", start + key.size());
    ASSERT_NE(end, std::string::npos) << c.what;
    EXPECT_EQ(document.substr(start + key.size(), end - start - key.size()), c.written) << c.what;
    // Whatever the name holds, the document stays valid JSON in UTF-8 with CR LF line ends.
    nlohmann::json parsed;
    ASSERT_NO_THROW(parsed = nlohmann::json::parse(document)) << c.what;
    for (size_t at = document.find('\n'); at != std::string::npos; at = document.find('\n', at + 1))
      EXPECT_EQ(document[at - 1], '\r') << c.what;
  }
}

// ---- the snapshot, from the Core Audio mixer over the doubles.

struct codecs {
  fakes::fake_audio audio;
  fakes::hd_audio_playback_parts playback = fakes::hd_audio_playback(audio);
  fakes::hd_audio_recording_parts recording = fakes::hd_audio_recording(audio);

  report_snapshot take() {
    report_snapshot snapshot;
    zo_mxr_ca mixer(audio.new_enumerator());
    take_report_snapshot(mixer, snapshot);
    return snapshot;
  }
  void expect_all_released() const { expect_each_released_once(audio.world); }
};

// The map body of the device at index, as -m writes it.
std::wstring map_body(fakes::fake_audio& audio, uint32_t index) {
  zo_mxr_ca mixer(audio.new_enumerator());
  std::unique_ptr<zo_mxr::zo_dev> device(mixer.get_device_by_index(index, nullptr));
  wide_text text;
  if (device)
    device->append_map(text);
  return text.text();
}

// The snapshot's parts hold what the map's lines show, line for line.
void expect_parts_as_in_map(const grow_list<report_part>& parts, const std::wstring& body) {
  std::vector<map_line> shown;
  ASSERT_TRUE(parse_map_body(body, shown)) << body.c_str();
  ASSERT_EQ(parts.size(), shown.size());
  for (uint32_t i = 0; i < parts.size(); ++i) {
    const report_part& part = parts[i];
    const map_line& line = shown[i];
    SCOPED_TRACE(line.name);
    EXPECT_EQ(part.depth, line.depth);
    EXPECT_EQ(part.name.length() > 0 ? std::wstring(part.name.text()) : L"UNKNOWN", line.name);
    EXPECT_EQ(part.local_id, line.local_id);
    EXPECT_EQ(std::wstring(part.type.text()), part.connector ? line.kind : line.node_type);
    EXPECT_EQ(part.connector, line.kind != L"Subunit");
    std::vector<std::wstring> names;
    for (uint32_t n = 0; n < part.interfaces.size(); ++n)
      names.push_back(part.interfaces[n]);
    EXPECT_EQ(names, line.interfaces);
  }
}

TEST(report_snapshot, the_codecs_agree_with_their_controls_and_maps) {
  codecs c;
  c.audio.set_default(eAll, nullptr);
  c.audio.set_default(eRender, eConsole, &c.playback.device);
  c.audio.set_default(eRender, eMultimedia, &c.playback.device);
  c.audio.set_default(eCapture, eCommunications, &c.recording.device);
  c.playback.device.mute = TRUE;
  c.playback.device.level = 0.5f;
  c.playback.line_mute.mute = TRUE;
  c.playback.cd_volume.channels(2, -20.0f);
  {
    const report_snapshot snapshot = c.take();
    EXPECT_STREQ(snapshot.version.text(), L"1.0.3");
    ASSERT_EQ(snapshot.devices.size(), 2u);
    const report_device& speakers = snapshot.devices[0];
    EXPECT_EQ(std::wstring(speakers.id.text()), c.playback.device.id);
    EXPECT_STREQ(speakers.name.text(), L"Speakers (HD Audio)");
    EXPECT_FALSE(speakers.capture);
    EXPECT_EQ(speakers.default_roles, zolib::mxr::role_console | zolib::mxr::role_multimedia);
    EXPECT_TRUE(speakers.has_master);
    EXPECT_EQ(speakers.master.channels, 1u);
    EXPECT_TRUE(speakers.master.has_mute);
    EXPECT_TRUE(speakers.master.mute);
    EXPECT_FALSE(speakers.has_sessions);
    const report_device& mic = snapshot.devices[1];
    EXPECT_EQ(std::wstring(mic.id.text()), c.recording.device.id);
    EXPECT_TRUE(mic.capture);
    EXPECT_EQ(mic.default_roles, zolib::mxr::role_communications);
    EXPECT_FALSE(mic.master.mute);

    // The numbered controls are those that -d reaches, number for number.
    zo_mxr_ca mixer(c.audio.new_enumerator());
    for (uint32_t d = 0; d < snapshot.devices.size(); ++d) {
      const report_device& device = snapshot.devices[d];
      std::unique_ptr<zo_mxr::zo_dev> opened(mixer.get_device_by_index(d, nullptr));
      ASSERT_TRUE(opened);
      std::unique_ptr<zo_mxr::zo_ctl> master(opened->get_control(zolib::mxr::select_master, 0, 0));
      ASSERT_TRUE(master);
      EXPECT_EQ(device.master.volume, master->get_volume());
      const uint32_t count = opened->get_units(0)->get_count();
      ASSERT_EQ(device.controls.size(), count);
      for (uint32_t n = 0; n < count; ++n) {
        const report_control& control = device.controls[n];
        std::unique_ptr<zo_mxr::zo_ctl> reached(
            opened->get_control(zolib::mxr::select_number, 0, n));
        ASSERT_TRUE(reached);
        SCOPED_TRACE(n);
        EXPECT_EQ(control.number, n);
        EXPECT_STREQ(control.name.text(), reached->get_name());
        EXPECT_EQ(control.level.volume, reached->get_volume());
        EXPECT_EQ(control.level.channels, reached->get_channels());
        EXPECT_TRUE(control.level.has_mute);
        EXPECT_EQ(control.level.mute, reached->get_mute());
      }
    }
    EXPECT_EQ(snapshot.devices[0].controls.size(), 5u);
    EXPECT_TRUE(snapshot.devices[0].controls[2].level.mute);
    EXPECT_LT(snapshot.devices[0].controls[3].level.volume,
              snapshot.devices[0].controls[2].level.volume);
    EXPECT_EQ(snapshot.devices[1].controls.size(), 1u);

    for (uint32_t d = 0; d < snapshot.devices.size(); ++d)
      expect_parts_as_in_map(snapshot.devices[d].topology, map_body(c.audio, d));
    EXPECT_EQ(snapshot.devices[0].topology.size(), 20u);
  }
  c.expect_all_released();
}

TEST(report_snapshot, walks_each_topology_once_for_the_controls_and_once_for_the_tree) {
  codecs c;
  const auto walks = [&c] { return c.audio.world.count("IDeviceTopology::GetConnector"); };
  c.take();
  EXPECT_EQ(walks(), 4u);
  const size_t before = walks();
  {
    page_builder builder(std::make_unique<zo_mxr_ca>(c.audio.new_enumerator()));
    builder.build_device_info_page();
  }
  // The information page walks each topology once, for all its numbered controls.
  EXPECT_EQ(walks() - before, 2u);
  c.expect_all_released();
}

TEST(report_snapshot, a_missing_master_or_mute_shows_as_absent) {
  fakes::fake_audio audio;
  fakes::topology_builder g(audio);
  fakes::fake_device& device = audio.add_device(L"No Master", eRender);
  device.has_endpoint_volume = false;
  fakes::fake_topology& endpoint = g.topology(device.id);
  fakes::fake_topology& adapter = g.topology(L"{adapter}");
  fakes::fake_part& c0 = endpoint.connector(L"Endpoint", 0x10000, Software_Fixed, In);
  fakes::fake_part& jack = adapter.connector(L"J", 0x10001, Physical_External, Out);
  fakes::fake_part& volume = adapter.volume(L"V", 2);
  fakes::fake_part& pin = adapter.connector(L"P", 3, Physical_Internal, In);
  fakes::fake_part& mute = adapter.mute(L"M", 4);
  fakes::fake_part& volume2 = adapter.volume(L"V2", 5);
  fakes::fake_part& pin2 = adapter.connector(L"P2", 6, Physical_Internal, In);
  fakes::fake_part& sum = adapter.sum(L"S", 7);
  g.connect(c0, jack);
  // Two units: V alone, and V2 with M.
  g.flow(sum, jack);
  g.flow(pin, volume, sum);
  g.flow(pin2, volume2, mute, sum);
  mute.mute = TRUE;
  g.attach(device, endpoint);
  {
    report_snapshot snapshot;
    zo_mxr_ca mixer(audio.new_enumerator());
    take_report_snapshot(mixer, snapshot);
    ASSERT_EQ(snapshot.devices.size(), 1u);
    const report_device& entry = snapshot.devices[0];
    EXPECT_FALSE(entry.has_master);
    EXPECT_EQ(entry.default_roles, 0u);
    ASSERT_EQ(entry.controls.size(), 2u);
    EXPECT_FALSE(entry.controls[0].level.has_mute);
    EXPECT_TRUE(entry.controls[1].level.has_mute);
    EXPECT_TRUE(entry.controls[1].level.mute);
    const nlohmann::json document = nlohmann::json::parse(json_of(snapshot));
    EXPECT_TRUE(document["devices"][0]["master"].is_null());
    EXPECT_TRUE(document["devices"][0]["controls"][0]["mute"].is_null());
    EXPECT_EQ(document["devices"][0]["controls"][1]["mute"], true);
    EXPECT_TRUE(document["devices"][0]["sessions"].is_null());
  }
  expect_each_released_once(audio.world);
}

TEST(report_snapshot, an_audio_service_out_of_reach_gives_no_document) {
  for (const reach_case& c : reach_cases) {
    fakes::fake_audio audio;
    c.build(audio);
    page_builder builder(std::make_unique<zo_mxr_ca>(audio.new_enumerator()));
    narrow_text json;
    builder.build_report(json);
    EXPECT_EQ(builder.devices_listed(), c.listed) << c.what;
    if (!c.listed) {
      EXPECT_EQ(json.length(), 0u) << c.what;
      continue;
    }
    const nlohmann::json document = nlohmann::json::parse(json.text());
    EXPECT_EQ(document["devices"].size(), c.devices ? 1u : 0u) << c.what;
  }
  page_builder builder(std::make_unique<zo_mxr_ca>(nullptr));
  narrow_text json;
  builder.build_report(json);
  EXPECT_FALSE(builder.devices_listed());
  EXPECT_EQ(json.length(), 0u);
}

TEST(report_snapshot, a_failed_read_gives_its_preset_whatever_the_call_left_in_its_value) {
  // Reads whose preset differs from what the machine answers: connections, part types and
  // subtypes, connector types, the recording side's flow, part counts and three mutes that are
  // on.
  const char* const reads[] = {
      "IConnector::IsConnected",       "IPart::GetPartType",      "IPart::GetSubType",
      "IConnector::GetType",           "IConnector::GetDataFlow", "IPartsList::GetCount",
      "IAudioEndpointVolume::GetMute", "IAudioMute::GetMute",     "ISimpleAudioVolume::GetMute"};
  for (const char* read : reads) {
    std::string documents[2];
    for (const bool written : {false, true}) {
      codecs c;
      c.playback.device.mute = TRUE;
      c.playback.line_mute.mute = TRUE;
      fakes::attach_sessions(c.playback.device).add(L"Player", 0x7FFFFFF0).mute = TRUE;
      c.audio.world.writes_failed_reads = written;
      c.audio.world.fail(read);
      documents[written ? 1 : 0] = json_of(c.take());
      EXPECT_GT(c.audio.world.count(read), 0u) << read;
      c.expect_all_released();
    }
    EXPECT_EQ(documents[1], documents[0]) << read;
  }
}

TEST(report_snapshot, a_level_read_as_no_number_counts_as_unread_and_the_document_reads_back) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinite = std::numeric_limits<float>::infinity();
  codecs c;
  c.playback.device.level = nan;
  c.recording.device.channel_ratios = {1.0f, infinite};
  c.playback.line_volume.levels[1] = nan;
  c.recording.mic_boost.step_db = -infinite;
  fakes::attach_sessions(c.playback.device).add(L"Player", 0x7FFFFFF0).level = nan;
  const report_snapshot snapshot = c.take();
  ASSERT_EQ(snapshot.devices.size(), 2u);
  const report_device& speakers = snapshot.devices[0];
  const report_device& microphone = snapshot.devices[1];
  // The scalar and, as each channel follows it, the channel levels of the speakers' master.
  EXPECT_FALSE(speakers.master.has_scalar);
  EXPECT_EQ(speakers.master.channel_levels.size(), 0u);
  // One infinite channel empties the microphone master's channel levels, not its scalar.
  EXPECT_TRUE(microphone.master.has_scalar);
  EXPECT_EQ(microphone.master.channel_levels.size(), 0u);
  ASSERT_EQ(speakers.controls.size(), 5u);
  EXPECT_EQ(speakers.controls[2].level.channel_levels.size(), 0u);
  EXPECT_EQ(speakers.controls[2].level.ranges.size(), 2u);
  ASSERT_EQ(microphone.controls.size(), 1u);
  EXPECT_EQ(microphone.controls[0].level.channel_levels.size(), 2u);
  EXPECT_EQ(microphone.controls[0].level.ranges.size(), 0u);
  ASSERT_EQ(speakers.sessions.size(), 1u);
  EXPECT_FALSE(speakers.sessions[0].has_scalar);

  // What -j writes of it, -r reads.
  const std::string document = json_of(snapshot);
  report_snapshot profile;
  profile_error error;
  EXPECT_TRUE(read_profile(document.data(), document.size(), profile, error))
      << error.line << ":" << error.column << "\n"
      << document;
  c.expect_all_released();
}

TEST(report_snapshot, every_failing_platform_call_is_survived_and_released) {
  fail_each_call(200, [](size_t fault) {
    codecs c;
    c.audio.world.fail_call(fault);
    const report_snapshot snapshot = c.take();
    EXPECT_NO_THROW(nlohmann::json::parse(json_of(snapshot)));
    expect_each_released_once(c.audio.world);
    return c.audio.world.calls();
  });
}

} // namespace
