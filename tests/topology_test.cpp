#include "front/command_state.h"
#include "front/options.h"
#include "mixer/volume_law.h"
#include "topology/zo_unit_list.h"
#include "support/each_failing_call.h"
#include "support/ledger.h"
#include "support/run_captured.h"

#include "fake_topology.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using zolib::mxr::unit_entry;
using zolib::mxr::zo_mxr;
using zolib::mxr::zo_mxr_ca;

std::string part_name(IPart* part) {
  LPWSTR name = nullptr;
  std::string text = "?";
  if (SUCCEEDED(part->GetName(&name)) && name) {
    text.clear();
    for (const wchar_t* p = name; *p; ++p)
      text += static_cast<char>(*p);
  }
  CoTaskMemFree(name);
  return text;
}

// Writes down every visit as "name depth,index"; answers false at the parts named in `stop`.
class visit_log : public zo_mxr_ca::zo_search::zo_search_cb {
public:
  std::vector<std::string> visits;
  std::set<std::string> stop;
  bool begin_answer = true;
  int begins = 0;

  bool begin(IConnector* connector) override {
    ++begins;
    EXPECT_NE(connector, nullptr);
    return begin_answer;
  }
  bool visit(IPart* part, uint32_t depth, uint32_t index) override {
    const std::string name = part_name(part);
    visits.push_back(name + " " + std::to_string(depth) + "," + std::to_string(index));
    return stop.count(name) == 0;
  }
};

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items)
    text += (text.empty() ? "" : " | ") + item;
  return text;
}

// A playback endpoint whose adapter jack J is the first part; tests add the rest.
struct playback {
  fakes::fake_audio audio;
  fakes::topology_builder g{audio};
  fakes::fake_device& device = audio.add_device(L"Speakers", eRender);
  fakes::fake_topology& endpoint = g.topology(device.id);
  fakes::fake_topology& adapter = g.topology(L"{adapter}");
  fakes::fake_part& c0 = endpoint.connector(L"Endpoint", 0x10000, Software_Fixed, In);
  fakes::fake_part& j = adapter.connector(L"J", 0x10001, Physical_External, Out);

  explicit playback(EDataFlow flow = eRender) {
    device.flow = flow;
    if (flow == eCapture)
      j.flow = In;
    g.connect(c0, j);
    g.attach(device, endpoint);
    audio.set_default(flow, &device);
  }

  std::string walk(visit_log& log) {
    zo_mxr_ca::zo_search(&device).search(log);
    return joined(log.visits);
  }

  std::vector<unit_entry> units() {
    const zo_mxr_ca::zo_unit_list list(&device);
    std::vector<unit_entry> entries;
    for (uint32_t i = 0; i < list.count(); ++i)
      entries.push_back(list.entry(i));
    return entries;
  }

  void expect_all_released() const { expect_each_released_once(audio.world); }
};

std::string text_of(const std::vector<unit_entry>& units) {
  std::string text;
  for (const unit_entry& u : units)
    text += "{" + std::to_string(u.name_id) + "," + std::to_string(u.volume_id) + "," +
            std::to_string(u.mute_id) + "," + std::to_string(u.selector_id) + "}";
  return text;
}

TEST(topology_walk, goes_depth_first_with_depth_and_list_position) {
  playback t;
  auto& p = t.adapter.subunit(L"P", 1, fakes::node_volume);
  auto& q = t.adapter.subunit(L"Q", 2, fakes::node_volume);
  auto& r = t.adapter.subunit(L"R", 3, fakes::node_volume);
  t.g.flow(p, t.j);
  t.g.flow(q, t.j);
  t.g.flow(r, p);
  visit_log log;
  EXPECT_EQ(t.walk(log), "J 0,0 | P 1,0 | R 2,0 | Q 1,1");
  EXPECT_EQ(log.begins, 1);

  visit_log stop_at_p;
  stop_at_p.stop = {"P"};
  EXPECT_EQ(t.walk(stop_at_p), "J 0,0 | P 1,0 | Q 1,1");

  visit_log stop_at_jack;
  stop_at_jack.stop = {"J"};
  EXPECT_EQ(t.walk(stop_at_jack), "J 0,0");
  t.expect_all_released();
}

TEST(topology_walk, ends_early_without_topology_connector_or_begin) {
  {
    playback t;
    t.device.topology = nullptr;
    visit_log log;
    EXPECT_EQ(t.walk(log), "");
    EXPECT_EQ(log.begins, 0);
    t.expect_all_released();
  }
  {
    playback t;
    t.endpoint.fail("IDeviceTopology::GetConnector");
    visit_log log;
    EXPECT_EQ(t.walk(log), "");
    EXPECT_EQ(log.begins, 0);
    t.expect_all_released();
  }
  {
    playback t;
    visit_log log;
    log.begin_answer = false;
    EXPECT_EQ(t.walk(log), "");
    EXPECT_EQ(log.begins, 1);
    t.expect_all_released();
  }
  {
    playback t;
    t.c0.connected_to = nullptr;
    visit_log log;
    EXPECT_EQ(t.walk(log), "");
    EXPECT_EQ(log.begins, 1);
    t.expect_all_released();
  }
}

TEST(topology_walk, crosses_connections_in_the_far_side_direction) {
  // J <- A <- B <- C (a connector at depth 3) -> far connector F of another topology, where
  // data enters (In), so the walk turns downstream: F -> G -> H.
  playback t;
  auto& other = t.g.topology(L"{other}");
  auto& a = t.adapter.subunit(L"A", 1, fakes::node_volume);
  auto& b = t.adapter.subunit(L"B", 2, fakes::node_volume);
  auto& c = t.adapter.connector(L"C", 0x10002, Physical_Internal, In);
  auto& f = other.connector(L"F", 0x10000, Software_IO, In);
  auto& g = other.subunit(L"G", 1, fakes::node_volume);
  auto& h = other.subunit(L"H", 2, fakes::node_volume);
  auto& before_f = other.subunit(L"upstream of F", 3, fakes::node_volume);
  auto& loose = t.adapter.connector(L"Loose", 0x10003, Physical_External, In);
  t.g.flow(c, b, a, t.j);
  t.g.flow(loose, a);
  t.g.connect(c, f);
  t.g.flow(before_f, f, g, h);
  visit_log log;
  EXPECT_EQ(t.walk(log), "J 0,0 | A 1,0 | B 2,0 | C 3,0 | F 4,0 | G 5,0 | H 6,0 | Loose 2,1");
  t.expect_all_released();
}

TEST(topology_walk, reports_a_shared_part_once_per_path) {
  playback t;
  auto& p = t.adapter.subunit(L"P", 1, fakes::node_volume);
  auto& q = t.adapter.subunit(L"Q", 2, fakes::node_volume);
  auto& shared = t.adapter.subunit(L"S", 3, fakes::node_sum);
  auto& below = t.adapter.subunit(L"T", 4, fakes::node_volume);
  t.g.flow(p, t.j);
  t.g.flow(q, t.j);
  t.g.flow(shared, p);
  t.g.flow(below, q);
  t.g.flow(shared, q);
  visit_log log;
  EXPECT_EQ(t.walk(log), "J 0,0 | P 1,0 | S 2,0 | Q 1,1 | T 2,0 | S 2,1");
  t.expect_all_released();
}

TEST(topology_walk, a_link_back_onto_the_path_is_not_followed) {
  // A faulty topology: J <- A <- B <- A (a cycle), and J <- C, where C also links back to J.
  playback t;
  auto& a = t.adapter.subunit(L"A", 1, fakes::node_volume);
  auto& b = t.adapter.subunit(L"B", 2, fakes::node_volume);
  auto& c = t.adapter.subunit(L"C", 3, fakes::node_volume);
  t.g.flow(a, t.j);
  t.g.flow(b, a);
  t.g.link(a, b);
  t.g.flow(c, t.j);
  t.g.link(t.j, c);
  visit_log log;
  EXPECT_EQ(t.walk(log), "J 0,0 | A 1,0 | B 2,0 | C 1,1");
  // Each part still takes and releases what it was handed.
  t.expect_all_released();
}

TEST(topology_walk, failed_calls_read_as_their_presets) {
  struct fault_case {
    const char* what;
    void (*spoil)(playback&, fakes::fake_part& a, fakes::fake_part& b);
    const char* visits;
  } const cases[] = {
      {"not connected read fails",
       [](playback& t, fakes::fake_part&, fakes::fake_part&) {
         t.c0.fail("IConnector::IsConnected");
       },
       ""},
      {"far connector read fails",
       [](playback& t, fakes::fake_part&, fakes::fake_part&) {
         t.c0.fail("IConnector::GetConnectedTo");
       },
       ""},
      // The jack's flow reads as Out: upstream, as for playback anyway.
      {"data flow read fails",
       [](playback& t, fakes::fake_part&, fakes::fake_part&) {
         t.j.fail("IConnector::GetDataFlow");
       },
       "J 0,0 | A 1,0 | B 2,0"},
      {"list fails",
       [](playback& t, fakes::fake_part&, fakes::fake_part&) {
         t.j.fail("IPart::EnumPartsIncoming");
       },
       "J 0,0"},
      {"count fails",
       [](playback&, fakes::fake_part& a, fakes::fake_part&) {
         a.world().fail("IPartsList::GetCount");
       },
       "J 0,0"},
      // A part type that cannot be read counts as a subunit: its list is walked.
      {"type fails",
       [](playback&, fakes::fake_part& a, fakes::fake_part&) { a.fail("IPart::GetPartType"); },
       "J 0,0 | A 1,0 | B 2,0"},
  };
  for (const fault_case& c : cases) {
    playback t;
    auto& a = t.adapter.subunit(L"A", 1, fakes::node_volume);
    auto& b = t.adapter.subunit(L"B", 2, fakes::node_volume);
    t.g.flow(b, a, t.j);
    c.spoil(t, a, b);
    visit_log log;
    EXPECT_EQ(t.walk(log), c.visits) << c.what;
    t.expect_all_released();
  }
}

TEST(unit_list, playback_units_close_at_sums_and_connectors) {
  playback t;
  auto& far_side = t.g.topology(L"{far}");
  auto& m1 = t.adapter.mute(L"M1", 11);
  auto& v1 = t.adapter.volume(L"V1", 12);
  auto& s = t.adapter.sum(L"S", 13);
  auto& v2 = t.adapter.volume(L"V2", 14);
  auto& m2 = t.adapter.mute(L"M2", 15);
  auto& w = t.adapter.connector(L"W", 16, Physical_Internal, In);
  auto& beyond_w = far_side.connector(L"Beyond W", 30, Software_IO, Out);
  auto& v3 = t.adapter.volume(L"V3", 17);
  auto& m3 = t.adapter.mute(L"M3", 18);
  auto& l = t.adapter.connector(L"L", 19, Physical_External, In);
  auto& f = far_side.connector(L"F", 31, Software_IO, Out);
  t.g.flow(s, v1, m1, t.j);
  t.g.flow(w, m2, v2, s);
  t.g.flow(l, m3, v3, s);
  t.g.connect(w, beyond_w);
  t.g.connect(l, f);
  const size_t connection_reads = t.audio.world.count("IConnector::IsConnected");
  EXPECT_EQ(text_of(t.units()), "{65537,12,11,0}{0,14,15,0}{19,17,18,0}");
  // The endpoint's connector and L are crossed; W's connection is not followed.
  EXPECT_EQ(t.audio.world.count("IConnector::IsConnected") - connection_reads, 2u);
  t.expect_all_released();
}

TEST(unit_list, recording_units_close_at_the_first_selector) {
  playback t(eCapture);
  auto& v = t.adapter.volume(L"V", 2);
  auto& m = t.adapter.mute(L"M", 3);
  auto& x = t.adapter.selector(L"X", 4);
  auto& after = t.adapter.volume(L"After", 5);
  auto& x2 = t.adapter.selector(L"X2", 6);
  t.g.flow(t.j, v, m, x, after, x2);
  // Had the walk gone beyond X, {0,5,0,6} would follow.
  EXPECT_EQ(text_of(t.units()), "{65537,2,3,4}");
  t.expect_all_released();
}

struct unit_case {
  const char* what;
  EDataFlow flow;
  void (*build)(playback&);
  const char* units;
};

TEST(unit_list, the_rules_give_these_lists) {
  const unit_case cases[] = {
      {"selector before any volume part", eCapture,
       [](playback& t) {
         auto& x = t.adapter.selector(L"X", 2);
         auto& v = t.adapter.volume(L"V", 3);
         auto& x2 = t.adapter.selector(L"X2", 4);
         t.g.flow(t.j, x, v, x2);
       },
       ""},
      {"mute only, then an internal connector", eRender,
       [](playback& t) {
         auto& m = t.adapter.mute(L"M", 2);
         auto& c = t.adapter.connector(L"C", 3, Physical_Internal, In);
         t.g.flow(c, m, t.j);
       },
       ""},
      {"the first of two volume parts", eRender,
       [](playback& t) {
         auto& v1 = t.adapter.volume(L"V1", 2);
         auto& v2 = t.adapter.volume(L"V2", 3);
         auto& c = t.adapter.connector(L"C", 4, Software_IO, In);
         t.g.flow(c, v2, v1, t.j);
       },
       "{65537,2,0,0}"},
      {"a sum without pending volume clears the mute and goes on", eRender,
       [](playback& t) {
         auto& m = t.adapter.mute(L"M", 2);
         auto& s = t.adapter.sum(L"S", 3);
         auto& v = t.adapter.volume(L"V", 4);
         auto& c = t.adapter.connector(L"C", 5, Physical_Internal, In);
         t.g.flow(c, v, s, m, t.j);
       },
       "{0,4,0,0}"},
      {"an unconnected input jack leaves the unit open", eRender,
       [](playback& t) {
         auto& v = t.adapter.volume(L"V", 2);
         auto& m = t.adapter.mute(L"M", 3);
         auto& l = t.adapter.connector(L"L", 4, Physical_External, In);
         t.g.flow(l, m, v, t.j);
       },
       ""},
      {"an open unit runs on into the sibling branch", eRender,
       [](playback& t) {
         auto& s = t.adapter.sum(L"S", 2);
         auto& v1 = t.adapter.volume(L"V1", 3);
         auto& l1 = t.adapter.connector(L"L1", 4, Physical_External, In);
         auto& v2 = t.adapter.volume(L"V2", 5);
         auto& m2 = t.adapter.mute(L"M2", 6);
         auto& c = t.adapter.connector(L"C", 7, Physical_Internal, In);
         t.g.flow(s, t.j);
         t.g.flow(l1, v1, s);
         t.g.flow(c, m2, v2, s);
       },
       "{4,3,6,0}"},
      {"a part with both volume and mute fills both", eRender,
       [](playback& t) {
         auto& both = t.adapter.volume(L"Both", 2);
         both.has_mute = true;
         auto& c = t.adapter.connector(L"C", 3, Software_IO, In);
         t.g.flow(c, both, t.j);
       },
       "{65537,2,2,0}"},
      {"an input jack whose id fails leaves the unit open", eRender,
       [](playback& t) {
         auto& v = t.adapter.volume(L"V", 2);
         auto& l = t.adapter.connector(L"L", 3, Physical_External, In);
         auto& c = t.adapter.connector(L"C", 4, Software_IO, In);
         t.g.flow(l, v, t.j);
         t.g.flow(c, t.j);
         l.fail("IPart::GetLocalId");
       },
       "{0,2,0,0}"},
      {"a volume part whose id fails leaves the slot free", eRender,
       [](playback& t) {
         auto& v1 = t.adapter.volume(L"V1", 2);
         auto& v2 = t.adapter.volume(L"V2", 3);
         auto& c = t.adapter.connector(L"C", 4, Software_IO, In);
         t.g.flow(c, v2, v1, t.j);
         v1.fail("IPart::GetLocalId");
       },
       "{65537,3,0,0}"},
      // A connector part that gives no IConnector reads as an unknown connector: it closes
      // the unit, and the walk goes on with its siblings.
      {"a connector without IConnector closes the unit", eRender,
       [](playback& t) {
         auto& s = t.adapter.sum(L"S", 2);
         auto& v1 = t.adapter.volume(L"V1", 3);
         auto& odd = t.adapter.connector(L"Odd", 4, Physical_External, In);
         auto& v2 = t.adapter.volume(L"V2", 5);
         auto& c = t.adapter.connector(L"C", 6, Software_IO, In);
         odd.gives_connector = false;
         t.g.flow(s, t.j);
         t.g.flow(odd, v1, s);
         t.g.flow(c, v2, s);
       },
       "{0,3,0,0}{0,5,0,0}"},
      // A subtype that cannot be read is no summing node; the walk goes on beyond it.
      {"a sum whose subtype fails does not close the unit", eRender,
       [](playback& t) {
         auto& v1 = t.adapter.volume(L"V1", 2);
         auto& s = t.adapter.sum(L"S", 3);
         auto& v2 = t.adapter.volume(L"V2", 4);
         auto& c = t.adapter.connector(L"C", 5, Software_IO, In);
         t.g.flow(c, v2, s, v1, t.j);
         s.fail("IPart::GetSubType");
       },
       "{65537,2,0,0}"},
  };
  for (const unit_case& c : cases) {
    playback t(c.flow);
    c.build(t);
    EXPECT_EQ(text_of(t.units()), c.units) << c.what;
    t.expect_all_released();
  }
}

// A headset codec with sidetone: the microphone's mixer feeds the capture selector and,
// through a sidetone volume and mute, the headphones' mixer. Each endpoint's walk goes through
// the mixers into the other's path and ends at the other endpoint's connector.
struct sidetone_codec {
  fakes::fake_audio audio;
  fakes::topology_builder g{audio};
  fakes::fake_device& headphones = audio.add_device(L"Headphones", eRender);
  fakes::fake_device& microphone = audio.add_device(L"Microphone", eCapture);
  fakes::fake_topology& headphones_endpoint = g.topology(headphones.id);
  fakes::fake_topology& microphone_endpoint = g.topology(microphone.id);
  fakes::fake_topology& adapter = g.topology(L"{codec}");
  fakes::fake_part& out_c0 =
      headphones_endpoint.connector(L"Out Endpoint", 0x10000, Software_Fixed, In);
  fakes::fake_part& in_c0 =
      microphone_endpoint.connector(L"In Endpoint", 0x10000, Software_Fixed, Out);
  fakes::fake_part& hp_jack = adapter.connector(L"HP", 0x10001, Physical_External, Out);
  fakes::fake_part& mic_jack = adapter.connector(L"Mic", 0x10002, Physical_External, In);
  fakes::fake_part& playback_pin = adapter.connector(L"Play", 0x10003, Software_IO, In);
  fakes::fake_part& capture_pin = adapter.connector(L"Rec", 0x10004, Software_IO, Out);
  fakes::fake_part& hp_volume = adapter.volume(L"HPV", 1);
  fakes::fake_part& hp_mute = adapter.mute(L"HPM", 2);
  fakes::fake_part& output_mix = adapter.sum(L"OutMix", 3);
  fakes::fake_part& wave_volume = adapter.volume(L"WaveV", 4);
  fakes::fake_part& mic_volume = adapter.volume(L"MicV", 5);
  fakes::fake_part& mic_mute = adapter.mute(L"MicM", 6);
  fakes::fake_part& mic_mix = adapter.sum(L"MicMix", 7);
  fakes::fake_part& capture_select = adapter.selector(L"Sel", 8);
  fakes::fake_part& sidetone_volume = adapter.volume(L"SideV", 9);
  fakes::fake_part& sidetone_mute = adapter.mute(L"SideM", 10);

  sidetone_codec() {
    g.flow(playback_pin, wave_volume, output_mix, hp_volume, hp_mute, hp_jack);
    g.flow(mic_jack, mic_volume, mic_mute, mic_mix, capture_select, capture_pin);
    g.flow(mic_mix, sidetone_volume, sidetone_mute, output_mix);
    g.connect(out_c0, hp_jack);
    g.connect(in_c0, mic_jack);
    g.attach(headphones, headphones_endpoint);
    g.attach(microphone, microphone_endpoint);
  }

  static std::string walk(fakes::fake_device& device) {
    visit_log log;
    zo_mxr_ca::zo_search(&device).search(log);
    return joined(log.visits);
  }
  static std::string units(fakes::fake_device& device) {
    const zo_mxr_ca::zo_unit_list list(&device);
    std::vector<unit_entry> entries;
    for (uint32_t i = 0; i < list.count(); ++i)
      entries.push_back(list.entry(i));
    return text_of(entries);
  }
};

TEST(unit_list, a_sidetone_loop_takes_each_walk_into_the_other_endpoints_path) {
  sidetone_codec c;
  // Downstream from the microphone's jack: the mixer's outputs in link order, the capture
  // selector's branch first, then the sidetone path on to the headphones' jack and across it
  // (a callback that always goes on; the unit list stops at the selector).
  EXPECT_EQ(sidetone_codec::walk(c.microphone),
            "Mic 0,0 | MicV 1,0 | MicM 2,0 | MicMix 3,0 | Sel 4,0 | Rec 5,0 | SideV 4,1 | "
            "SideM 5,0 | OutMix 6,0 | HPV 7,0 | HPM 8,0 | HP 9,0 | Out Endpoint 10,0");
  // The mixer closes the microphone's unit; the selector closes one without a volume part,
  // which is dropped; the headphones' mixer closes the sidetone's, and the headphones'
  // endpoint connector closes the one that the headphones' jack names.
  EXPECT_EQ(sidetone_codec::units(c.microphone), "{65538,5,6,0}{0,9,10,0}{65537,1,2,0}");
  // Upstream from the headphones' jack, the same way back to the microphone's endpoint.
  EXPECT_EQ(sidetone_codec::walk(c.headphones),
            "HP 0,0 | HPM 1,0 | HPV 2,0 | OutMix 3,0 | WaveV 4,0 | Play 5,0 | SideM 4,1 | "
            "SideV 5,0 | MicMix 6,0 | MicM 7,0 | MicV 8,0 | Mic 9,0 | In Endpoint 10,0");
  EXPECT_EQ(sidetone_codec::units(c.headphones), "{65537,1,2,0}{0,4,0,0}{0,9,10,0}{65538,5,6,0}");
  expect_each_released_once(c.audio.world);
}

TEST(unit_list, a_first_part_without_id_or_topology_gives_no_units) {
  {
    playback t;
    auto& v = t.adapter.volume(L"V", 2);
    auto& c = t.adapter.connector(L"C", 3, Software_IO, In);
    t.g.flow(c, v, t.j);
    t.j.fail("IPart::GetLocalId");
    const zo_mxr_ca::zo_unit_list list(&t.device);
    EXPECT_EQ(list.count(), 0u);
    EXPECT_NE(list.get_topology(), nullptr);
  }
  {
    playback t;
    t.j.fail("IPart::GetTopologyObjects");
    const zo_mxr_ca::zo_unit_list list(&t.device);
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(list.get_topology(), nullptr);
    t.expect_all_released();
  }
  {
    playback t;
    t.device.fail("IMMDevice::QueryInterface");
    const zo_mxr_ca::zo_unit_list list(&t.device);
    EXPECT_EQ(list.count(), 0u);
  }
}

TEST(unit_list, grows_past_eight_units) {
  playback t;
  auto& s = t.adapter.sum(L"S", 2);
  t.g.flow(s, t.j);
  for (UINT i = 0; i < 20; ++i) {
    auto& v = t.adapter.volume(L"V", 100 + i);
    auto& c = t.adapter.connector(L"C", 200 + i, Software_IO, In);
    t.g.flow(c, v, s);
  }
  const std::vector<unit_entry> units = t.units();
  ASSERT_EQ(units.size(), 20u);
  for (UINT i = 0; i < 20; ++i)
    EXPECT_EQ(units[i].volume_id, 100 + i);
  t.expect_all_released();
}

// The HD-audio shaped playback device, through the mixer classes.
struct codec {
  fakes::fake_audio audio;
  fakes::hd_audio_playback_parts parts = fakes::hd_audio_playback(audio);
  zo_mxr_ca mixer{audio.new_enumerator()};
  std::unique_ptr<zo_mxr::zo_dev> device{mixer.get_device_by_name(nullptr, nullptr)};

  std::unique_ptr<zo_mxr::zo_ctl> control(uint32_t number, uint32_t kind = 1) {
    return std::unique_ptr<zo_mxr::zo_ctl>(device->get_control(kind, 0, number));
  }
};

TEST(numbered_controls, follow_the_units_of_the_walk) {
  codec c;
  ASSERT_TRUE(c.device);
  EXPECT_EQ(c.device->get_units(0)->get_count(), c.device->get_units(9)->get_count());
  const uint32_t count = c.device->get_units(0)->get_count();
  ASSERT_GE(count, 2u);
  std::unique_ptr<zo_mxr::zo_ctl> first = c.control(0);
  ASSERT_TRUE(first);
  EXPECT_STREQ(first->get_name(), L"Speakers");
  EXPECT_EQ(first->get_channels(), 2u);
  EXPECT_EQ(first->get_device(), c.device.get());
  for (uint32_t number = 0; number < count; ++number) {
    std::unique_ptr<zo_mxr::zo_ctl> by_number = c.control(number, 1);
    std::unique_ptr<zo_mxr::zo_ctl> by_type = c.control(number, 3);
    ASSERT_TRUE(by_number) << number;
    ASSERT_TRUE(by_type) << number;
    EXPECT_STREQ(by_number->get_name(), by_type->get_name());
  }
  EXPECT_FALSE(c.control(count));
  EXPECT_FALSE(c.control(0x1002, 3));
}

TEST(numbered_controls, a_recording_codec_has_one_unit_up_to_its_selector) {
  fakes::fake_audio audio;
  const fakes::hd_audio_recording_parts parts = fakes::hd_audio_recording(audio);
  {
    const zo_mxr_ca::zo_unit_list list(&parts.device);
    ASSERT_EQ(list.count(), 1u);
    const unit_entry& unit = list.entry(0);
    EXPECT_EQ(unit.name_id, parts.mic_in.local_id);
    EXPECT_EQ(unit.volume_id, parts.mic_boost.local_id);
    EXPECT_EQ(unit.mute_id, parts.capture_mute.local_id);
    EXPECT_EQ(unit.selector_id, parts.input_select.local_id);
  }
  zo_mxr_ca mixer(audio.new_enumerator());
  std::unique_ptr<zo_mxr::zo_dev> device(mixer.get_device_by_name(L"__In__", nullptr));
  ASSERT_TRUE(device);
  EXPECT_TRUE(device->is_capture());
  std::unique_ptr<zo_mxr::zo_ctl> control(device->get_control(1, 0, 0));
  ASSERT_TRUE(control);
  EXPECT_STREQ(control->get_name(), L"Mic In");
  control.reset();
  device.reset();
  EXPECT_EQ(audio.world.outstanding(), 1) << audio.world.ledger();
}

// A device with one unit whose volume part V is shaped by the test.
struct one_unit {
  playback t;
  fakes::fake_part& v = t.adapter.volume(L"V", 2);
  fakes::fake_part& m = t.adapter.mute(L"M", 3);
  fakes::fake_part& c = t.adapter.connector(L"C", 4, Software_IO, In);
  zo_mxr_ca mixer{t.audio.new_enumerator()};
  std::unique_ptr<zo_mxr::zo_dev> device;
  std::unique_ptr<zo_mxr::zo_ctl> control;

  // A step of 0: levels anywhere in the range.
  explicit one_unit(UINT channels = 2, float min_db = -96.0f, float max_db = 0.0f,
                    float step_db = 0.0f) {
    v.channels(channels, 0.0f);
    v.range(min_db, max_db, step_db);
    t.g.flow(c, m, v, t.j);
    device = mixer.get_device_by_name(nullptr, nullptr);
    control = device->get_control(1, 0, 0);
  }

  std::vector<float> last_levels() const {
    return v.levels_sent.empty() ? std::vector<float>{} : v.levels_sent.back().levels;
  }
  std::string last_method() const {
    return v.levels_sent.empty() ? "" : v.levels_sent.back().method;
  }
};

TEST(numbered_controls, the_volume_law_is_linear_in_amplitude) {
  one_unit u;
  ASSERT_TRUE(u.control);
  EXPECT_STREQ(u.control->get_name(), L"J");
  EXPECT_TRUE(u.control->set_volume(50));
  ASSERT_EQ(u.last_levels().size(), 2u);
  EXPECT_NEAR(u.last_levels()[0], -6.02f, 0.01f);
  EXPECT_EQ(u.last_levels()[0], u.last_levels()[1]);
  EXPECT_EQ(u.control->get_volume(), 50);
  for (int32_t percent = 0; percent <= 100; ++percent) {
    u.control->set_volume(percent);
    EXPECT_EQ(u.control->get_volume(), percent) << percent;
  }
  u.control->set_volume(0);
  EXPECT_EQ(u.last_levels()[0], -96.0f);
  u.control->set_volume(150);
  EXPECT_EQ(u.last_levels()[0], 0.0f);
  u.control->set_volume(-20);
  EXPECT_EQ(u.last_levels()[0], -96.0f);
}

// Whether level lies on the range's steps counted from its minimum, or at one of its ends.
bool on_a_step(float level, float min_db, float max_db, float step_db) {
  if (level == min_db || level == max_db)
    return true;
  const double steps = (static_cast<double>(level) - min_db) / step_db;
  return std::fabs(steps - std::round(steps)) < 0.0001;
}

// Ranges with steps as codecs give them, the last with a maximum off its steps.
struct stepped_range {
  float min_db;
  float max_db;
  float step_db;
} const stepped_ranges[] = {
    {-96.0f, 0.0f, 0.75f}, {-46.5f, 12.0f, 1.5f}, {-17.25f, 30.0f, 0.75f}, {-60.0f, 0.0f, 1.6f}};

TEST(numbered_controls, an_absolute_volume_lands_on_the_nearest_step) {
  using zolib::mxr::level_for;
  using zolib::mxr::position_of;
  using zolib::mxr::position_to_percent;
  for (const stepped_range& r : stepped_ranges) {
    for (auto between : {fakes::fake_part::rounding::lower, fakes::fake_part::rounding::upper}) {
      one_unit u(2, r.min_db, r.max_db, r.step_db);
      u.v.between_steps = between;
      for (int32_t percent = 0; percent <= 100; ++percent) {
        SCOPED_TRACE("range " + std::to_string(r.min_db) + ".." + std::to_string(r.max_db) +
                     " step " + std::to_string(r.step_db) + ", " + std::to_string(percent) + " %");
        ASSERT_TRUE(u.control->set_volume(percent));
        const float asked =
            level_for(percent / 100.0f + (percent ? 0.000001f : 0.0f), r.min_db, r.max_db);
        const float sent = u.last_levels().at(0);
        EXPECT_TRUE(on_a_step(sent, r.min_db, r.max_db, r.step_db)) << sent;
        EXPECT_LE(std::fabs(sent - asked), r.step_db / 2 + 0.0001f) << sent << " for " << asked;
        // What the driver keeps is what was sent, whichever way it rounds.
        EXPECT_NEAR(u.v.levels[0], sent, 0.0001f);
        // Read back within one step: between the percents of a step below and above.
        const auto percent_at = [&r](float level) {
          level = level < r.min_db ? r.min_db : level > r.max_db ? r.max_db : level;
          return position_to_percent(position_of(level, r.min_db, r.max_db));
        };
        const int32_t read = u.control->get_volume();
        EXPECT_GE(read, percent_at(asked - r.step_db));
        EXPECT_LE(read, percent_at(asked + r.step_db));
      }
    }
  }
}

TEST(numbered_controls, a_relative_change_moves_at_least_one_step_its_way_to_the_nearest) {
  using zolib::mxr::level_for;
  using zolib::mxr::percent_to_position;
  for (const stepped_range& r : stepped_ranges) {
    for (auto between : {fakes::fake_part::rounding::lower, fakes::fake_part::rounding::upper}) {
      for (UINT channels : {1u, 2u}) {
        one_unit u(channels, r.min_db, r.max_db, r.step_db);
        u.v.between_steps = between;
        SCOPED_TRACE("range " + std::to_string(r.min_db) + ".." + std::to_string(r.max_db) +
                     " step " + std::to_string(r.step_db) + ", driver rounding " +
                     (between == fakes::fake_part::rounding::lower ? "down" : "up") + ", " +
                     std::to_string(channels) + " channels");
        const float margin = r.step_db * 0.001f;
        // The levels the range keeps: its steps, and a maximum off them.
        std::vector<float> kept;
        for (int k = 0; r.min_db + k * r.step_db <= r.max_db + margin; ++k)
          kept.push_back(std::min(r.min_db + k * r.step_db, r.max_db));
        if (r.max_db - kept.back() > margin)
          kept.push_back(r.max_db);
        // From every percent as an absolute value leaves it: up from 0..99, down from 1..100.
        for (int32_t start = 0; start <= 100; ++start) {
          for (const int32_t change : {+1, -1}) {
            if ((change > 0 && start == 100) || (change < 0 && start == 0))
              continue;
            SCOPED_TRACE(std::to_string(change) + " from #0=" + std::to_string(start));
            u.control->set_volume(start);
            const int32_t before = u.control->get_volume();
            const float from = u.v.levels[0];
            ASSERT_TRUE(u.control->set_relative_volume(before + change, change));
            const float to = u.v.levels[0];
            const float target =
                level_for(percent_to_position(before + change), r.min_db, r.max_db);
            EXPECT_TRUE(on_a_step(to, r.min_db, r.max_db, r.step_db)) << to;
            std::size_t at = 0;
            for (std::size_t k = 1; k < kept.size(); ++k) {
              if (std::fabs(kept[k] - from) < std::fabs(kept[at] - from))
                at = k;
            }
            const std::size_t next =
                change > 0 ? std::min(at + 1, kept.size() - 1) : (at == 0 ? 0 : at - 1);
            // At least the next kept level the asked way.
            EXPECT_GE((to - kept[next]) * change, -margin) << from << " to " << to;
            // Beyond it only as the level nearest the target.
            if (std::fabs(to - kept[next]) > margin) {
              EXPECT_LE(std::fabs(to - target), r.step_db / 2 + margin) << to << " for " << target;
            }
            // The volume read back never goes the other way.
            EXPECT_GE((u.control->get_volume() - before) * change, 0);
            for (float level : u.v.levels)
              EXPECT_EQ(level, to);
          }
        }
      }
    }
  }
}

TEST(numbered_controls, a_relative_change_starts_from_the_loudest_channel) {
  using zolib::mxr::level_for;
  using zolib::mxr::position_of;
  // Channel 0 loudest, the others at the bottom; the third channel of three in a range of its
  // own, so that each channel is sent its own level.
  for (UINT channels : {2u, 3u, 4u}) {
    for (const int32_t change : {+1, -1}) {
      one_unit u(channels, -30.0f, 0.0f, 1.5f);
      if (channels == 3)
        u.v.channel_range(2, -30.0f, 6.0f, 1.5f);
      u.v.levels.assign(channels, -30.0f);
      u.v.levels[0] = -10.5f;
      const int32_t before = u.control->get_volume();
      ASSERT_TRUE(u.control->set_relative_volume(before + change, change));
      const float loudest = position_of(-10.5f, -30.0f, 0.0f);
      for (UINT channel = 0; channel < channels; ++channel) {
        const float max_db = channels == 3 && channel == 2 ? 6.0f : 0.0f;
        // The loudest channel's place in this channel's range, and the first step beyond it.
        const float steps = (level_for(loudest, -30.0f, max_db) + 30.0f) / 1.5f;
        const float first = -30.0f + 1.5f * (change > 0 ? std::floor(steps + 0.001f) + 1.0f
                                                        : std::ceil(steps - 0.001f) - 1.0f);
        EXPECT_GE((u.v.levels[channel] - first) * change, -0.0015f)
            << channels << " channels, channel " << channel << ", change " << change << ": "
            << u.v.levels[channel];
      }
    }
  }
}

TEST(volume_steps, levels_land_on_steps_and_changes_leave_where_they_started) {
  using zolib::mxr::level_range;
  using zolib::mxr::step_toward;
  const level_range r = {-30.0f, 0.0f, 1.5f};
  const level_range off = {-10.0f, 0.0f, 4.0f}; // steps -10, -6, -2; 0 only as the maximum
  const level_range any = {-30.0f, 0.0f, 0.0f};
  struct step_case {
    const char* what;
    level_range range;
    float target;
    float current;
    int32_t direction;
    float expected;
  } const cases[] = {
      {"nearest below", r, -10.6f, 0.0f, 0, -10.5f},
      {"nearest above", r, -9.6f, 0.0f, 0, -9.0f},
      {"on a step", r, -10.5f, 0.0f, 0, -10.5f},
      {"a hair off a step is on it", r, -10.5004f, -30.0f, 1, -10.5f},
      {"a raise goes to the step nearest its target", r, -10.4f, -30.0f, 1, -10.5f},
      {"a fall goes to the step nearest its target", r, -9.1f, 0.0f, -1, -9.0f},
      {"a raise far from current, nearest above", r, -9.6f, -30.0f, 1, -9.0f},
      {"a fall far from current, nearest below", r, -10.9f, 0.0f, -1, -10.5f},
      {"a raise whose target lies a rounding above a step lands on it", r, -10.49f, -12.0f, 1,
       -10.5f},
      {"a fall whose target lies a rounding below a step lands on it", r, -10.51f, -9.0f, -1,
       -10.5f},
      {"a raise that rounds back to current goes one step up", r, -10.4996f, -10.5f, 1, -9.0f},
      {"a fall that rounds back to current goes one step down", r, -10.5004f, -10.5f, -1, -12.0f},
      {"a raise to a target within a step goes one step", r, -9.9f, -10.5f, 1, -9.0f},
      {"a raise from between steps goes to the next step", r, -10.0f, -10.2f, 1, -9.0f},
      {"a fall from between steps goes to the step below", r, -10.0f, -10.2f, -1, -10.5f},
      {"a raise against a lower target goes one step up", r, -20.2f, -10.5f, 1, -9.0f},
      {"the top is kept", r, 0.0f, 0.0f, 1, 0.0f},
      {"the bottom is kept", r, -30.0f, -30.0f, -1, -30.0f},
      {"above the range", r, 3.0f, -1.5f, 1, 0.0f},
      {"below the range", r, -40.0f, -1.5f, -1, -30.0f},
      {"an off-step maximum is a level", off, -0.9f, -2.0f, 0, 0.0f},
      {"the step below an off-step maximum", off, -1.1f, -2.0f, 0, -2.0f},
      {"a raise to an off-step maximum", off, -1.0f, -2.0f, 1, 0.0f},
      {"a fall from an off-step maximum", off, -0.5f, 0.0f, -1, -2.0f},
      {"no step: as asked", any, -10.37f, 0.0f, 1, -10.37f},
      {"no step: limited", any, -31.0f, 0.0f, -1, -30.0f},
  };
  for (const step_case& c : cases)
    EXPECT_NEAR(step_toward(c.target, c.current, c.range, c.direction), c.expected, 0.0001f)
        << c.what;
}

TEST(numbered_controls, a_raise_that_rounds_back_moves_one_step) {
  using zolib::mxr::level_for;
  // A range whose steps hold a level a hair below the one for 51 %: the control reads 50 there,
  // and the level for 51 % rounds up to that very step.
  float min_db = -96.0f;
  float held = 0.0f;
  for (int i = 0; i < 4; ++i) {
    held = level_for(0.51f + 0.000001f, min_db, 0.0f) - 0.0003f;
    min_db = held - std::floor((held + 96.0f) / 0.75f) * 0.75f;
  }
  one_unit u(2, min_db, 0.0f, 0.75f);
  u.v.levels = {held, held};
  ASSERT_EQ(u.control->get_volume(), 50);
  u.control->set_relative_volume(51, 1);
  EXPECT_NEAR(u.last_levels().at(0), held + 0.75f, 0.001f);
  EXPECT_GT(u.control->get_volume(), 50);
}

TEST(numbered_controls, channels_with_their_own_ranges_each_land_inside_their_own) {
  using zolib::mxr::level_for;
  // Channel 0: -96..0 dB by 0.75; channel 1: -30..6 dB by 1.5; a third channel like the first.
  for (UINT channels : {2u, 3u}) {
    one_unit u(channels, -96.0f, 0.0f, 0.75f);
    u.v.channel_range(1, -30.0f, 6.0f, 1.5f);
    const float mins[] = {-96.0f, -30.0f, -96.0f};
    const float maxes[] = {0.0f, 6.0f, 0.0f};
    const float steps[] = {0.75f, 1.5f, 0.75f};
    for (int32_t percent : {0, 1, 10, 33, 50, 77, 99, 100}) {
      SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(percent) + " %");
      u.v.levels_sent.clear();
      ASSERT_TRUE(u.control->set_volume(percent));
      // Every channel goes in one call, so that the part takes all the levels or none.
      ASSERT_EQ(u.v.levels_sent.size(), 1u);
      EXPECT_EQ(u.v.levels_sent[0].method, "SetLevelAllChannels");
      for (UINT channel = 0; channel < channels; ++channel) {
        const float sent = u.v.levels_sent[0].levels.at(channel);
        const float asked = level_for(percent / 100.0f + (percent ? 0.000001f : 0.0f),
                                      mins[channel], maxes[channel]);
        EXPECT_GE(sent, mins[channel]) << channel;
        EXPECT_LE(sent, maxes[channel]) << channel;
        EXPECT_TRUE(on_a_step(sent, mins[channel], maxes[channel], steps[channel])) << sent;
        EXPECT_LE(std::fabs(sent - asked), steps[channel] / 2 + 0.0001f) << channel;
        EXPECT_NEAR(u.v.levels[channel], sent, 0.0001f) << channel;
      }
      // Each channel read in its own range: both sit near the percent, the louder counts.
      const int32_t read = u.control->get_volume();
      EXPECT_LE(std::fabs(level_for(read / 100.0f + 0.000001f, -30.0f, 6.0f) -
                          level_for(percent / 100.0f + 0.000001f, -30.0f, 6.0f)),
                1.5f)
          << read;
    }
    u.control->set_volume(40);
    const int32_t before = u.control->get_volume();
    u.control->set_relative_volume(before + 1, 1);
    const int32_t raised = u.control->get_volume();
    EXPECT_GT(raised, before);
    u.control->set_relative_volume(raised - 1, -1);
    EXPECT_LT(u.control->get_volume(), raised);
  }
}

TEST(numbered_controls, balance_lowers_one_of_two_channels) {
  using zolib::mxr::level_for;
  struct balance_case {
    int32_t balance;
    int32_t volume;
    float first;
    float second;
  } const cases[] = {
      {50, 80, level_for(0.5f * (0.8f + 0.000001f), -96.0f, 0.0f),
       level_for(0.8f + 0.000001f, -96.0f, 0.0f)},
      {-50, 80, level_for(0.8f + 0.000001f, -96.0f, 0.0f),
       level_for(0.5f * (0.8f + 0.000001f), -96.0f, 0.0f)},
      {100, 80, -96.0f, level_for(0.8f + 0.000001f, -96.0f, 0.0f)},
      {-100, 30, level_for(0.3f + 0.000001f, -96.0f, 0.0f), -96.0f},
      {150, 100, -96.0f, 0.0f},
  };
  for (const balance_case& c : cases) {
    one_unit u;
    u.control->set_balance(c.balance);
    u.control->set_volume(c.volume);
    EXPECT_EQ(u.last_method(), "SetLevelAllChannels") << c.balance;
    EXPECT_EQ(u.last_levels(), (std::vector<float>{c.first, c.second})) << c.balance;
    EXPECT_EQ(u.control->get_volume(), c.volume) << c.balance;
  }
}

TEST(numbered_controls, one_or_three_channels_ignore_the_balance) {
  for (UINT channels : {1u, 3u}) {
    one_unit u(channels);
    EXPECT_EQ(u.control->get_channels(), channels);
    u.control->set_balance(100);
    u.control->set_volume(50);
    EXPECT_EQ(u.last_method(), "SetLevelUniform") << channels;
    ASSERT_EQ(u.last_levels().size(), 1u);
    EXPECT_NEAR(u.last_levels()[0], -6.02f, 0.01f);
    EXPECT_EQ(u.control->get_volume(), 50) << channels;
  }
}

TEST(numbered_controls, the_loudest_channel_counts_and_nan_is_skipped) {
  one_unit u(3);
  u.v.levels = {-96.0f, zolib::mxr::level_for(0.5f + 0.000001f, -96.0f, 0.0f), NAN};
  EXPECT_EQ(u.control->get_volume(), 50);
  u.v.levels = {NAN, NAN, NAN};
  EXPECT_EQ(u.control->get_volume(), 0);
  u.v.levels = {12.0f, -96.0f, -96.0f};
  EXPECT_EQ(u.control->get_volume(), 100);
}

TEST(numbered_controls, an_empty_range_sends_its_one_level) {
  one_unit u(2, -10.0f, -10.0f);
  u.control->set_volume(70);
  EXPECT_EQ(u.last_levels(), (std::vector<float>{-10.0f, -10.0f}));
  u.v.levels = {-10.0f, -10.0f};
  EXPECT_EQ(u.control->get_volume(), 0);
}

TEST(numbered_controls, a_control_whose_reads_fail_is_sent_no_level) {
  struct read_case {
    const char* failing;
    bool at_creation; // fails from the control's creation on, not only from the change on
    int32_t direction;
    uint32_t channels;
    UINT count;
    int32_t shown; // the volume pages show, as before: a failed level reads as 0 dB
  } const cases[] = {
      {"IAudioVolumeLevel::GetLevelRange", false, 0, 2, 2, 0},
      {"IAudioVolumeLevel::GetLevelRange", false, 1, 1, 1, 0},
      {"IAudioVolumeLevel::GetLevelRange", false, -1, 3, 3, 0},
      {"IAudioVolumeLevel::GetLevel", false, 1, 2, 2, 100},
      {"IAudioVolumeLevel::GetLevel", false, -1, 3, 3, 100},
      {"IAudioVolumeLevel::GetChannelCount", true, 0, 0, 2, 0},
      {"IAudioVolumeLevel::GetChannelCount", true, 1, 0, 1, 0},
  };
  for (const read_case& c : cases) {
    SCOPED_TRACE(std::string(c.failing) + ", direction " + std::to_string(c.direction));
    one_unit u(c.count, -96.0f, 0.0f, 0.75f);
    u.v.levels.assign(c.count, -20.0f);
    u.v.fail(c.failing);
    if (c.at_creation)
      u.control = u.device->get_control(1, 0, 0);
    ASSERT_TRUE(u.control);
    // Pages show such a control as before: its channel count as read, its volume as 0.
    EXPECT_EQ(u.control->get_channels(), c.channels);
    int32_t percent = -1;
    EXPECT_FALSE(u.control->read_volume(percent));
    EXPECT_EQ(percent, c.shown);
    EXPECT_EQ(u.control->get_volume(), c.shown);
    u.v.levels_sent.clear();
    EXPECT_FALSE(c.direction == 0 ? u.control->set_volume(70)
                                  : u.control->set_relative_volume(20, c.direction));
    EXPECT_TRUE(u.v.levels_sent.empty());
    EXPECT_EQ(u.v.levels, std::vector<float>(c.count, -20.0f));
  }
  // An absolute value needs no level read.
  one_unit u(2, -96.0f, 0.0f, 0.75f);
  u.v.fail("IAudioVolumeLevel::GetLevel");
  EXPECT_TRUE(u.control->set_volume(50));
  EXPECT_EQ(u.last_levels().size(), 2u);
}

TEST(numbered_controls, an_absolute_level_is_sent_without_a_level_read_and_no_line_shows_one) {
  // #0=50 needs the channel count and the ranges, not the level: it is sent, and its status
  // line, which would show a level never read, gives way to 40006.
  one_unit u(2, -96.0f, 0.0f, 0.75f);
  u.v.levels = {-20.0f, -20.0f};
  u.v.fail("IAudioVolumeLevel::GetLevel");
  command_state state;
  state.code_page = CP_UTF8;
  state.mixer = std::make_unique<zo_mxr_ca>(u.t.audio.new_enumerator());
  uint32_t result = 0;
  EXPECT_EQ(run_captured(state, {L"#0=50"}, &result), "Device: Speakers\r\n");
  EXPECT_EQ(result, 40006u);
  end_run(state);
  ASSERT_EQ(u.last_levels().size(), 2u);
  EXPECT_NEAR(u.v.levels[0], -6.0f, 0.5f);
  // A relative change needs the level too: nothing is sent.
  u.v.levels_sent.clear();
  command_state again;
  again.code_page = CP_UTF8;
  again.mixer = std::make_unique<zo_mxr_ca>(u.t.audio.new_enumerator());
  EXPECT_EQ(run_captured(again, {L"#0=+5"}, &result), "Device: Speakers\r\n");
  EXPECT_EQ(result, 40006u);
  end_run(again);
  EXPECT_TRUE(u.v.levels_sent.empty());
}

TEST(numbered_controls, a_balance_with_a_volume_goes_to_every_channel_in_one_call) {
  // b-30 #0=40 on two channels, and on three with ranges of their own: one call, refused
  // whole or taken whole.
  for (UINT channels : {2u, 3u}) {
    SCOPED_TRACE(channels);
    one_unit u(channels, -96.0f, 0.0f, 0.75f);
    u.v.channel_range(1, -30.0f, 6.0f, 1.5f);
    u.v.levels.assign(channels, -20.0f);
    u.v.fail("IAudioVolumeLevel::SetLevelAllChannels");
    command_state state;
    state.code_page = CP_UTF8;
    state.mixer = std::make_unique<zo_mxr_ca>(u.t.audio.new_enumerator());
    uint32_t result = 0;
    run_captured(state, {L"b-30 #0=40"}, &result);
    EXPECT_EQ(result, 40006u);
    end_run(state);
    EXPECT_EQ(u.v.levels, std::vector<float>(channels, -20.0f));
    EXPECT_TRUE(u.v.levels_sent.empty());
  }
}

TEST(numbered_controls, a_change_of_zero_keeps_a_stepped_level) {
  // -20 dB on -64..0 by 0.5 reads 9 %, whose own level lies nearer another step.
  one_unit u(2, -64.0f, 0.0f, 0.5f);
  u.v.levels = {-20.0f, -20.0f};
  u.v.levels_sent.clear();
  for (int run = 0; run < 4; ++run) {
    command_state state;
    state.code_page = CP_UTF8;
    state.mixer = std::make_unique<zo_mxr_ca>(u.t.audio.new_enumerator());
    uint32_t result = 1;
    EXPECT_EQ(run_captured(state, {L"#0=+0"}, &result),
              "Device: Speakers\r\nControl: J : Volume =   9\r\n");
    EXPECT_EQ(result, 0u);
    end_run(state);
  }
  EXPECT_TRUE(u.v.levels_sent.empty());
  EXPECT_EQ(u.v.levels, (std::vector<float>{-20.0f, -20.0f}));
}

TEST(numbered_controls, a_unit_whose_volume_part_stops_answering_keeps_its_mute) {
  // The walk finds V as a volume part; the control's own activation of it then fails, as when
  // the part goes away between the two, and the control has the mute alone.
  one_unit u;
  u.control.reset();
  fakes::fake_world& world = u.t.audio.world;
  const size_t first = world.calls().size();
  u.control = u.device->get_control(1, 0, 0);
  ASSERT_TRUE(u.control);
  const std::vector<std::string> calls(world.calls().begin() + first, world.calls().end());
  u.control.reset();
  size_t volume_activation = 0;
  for (size_t i = 0; i < calls.size() && calls[i] != "IAudioVolumeLevel::GetChannelCount"; ++i)
    if (calls[i] == "IPart::Activate")
      volume_activation = i;
  ASSERT_GT(volume_activation, 0u);
  world.fail_call(world.calls().size() + volume_activation);
  u.control = u.device->get_control(1, 0, 0);
  ASSERT_TRUE(u.control);
  EXPECT_FALSE(u.control->set_volume(50));
  EXPECT_EQ(u.control->get_volume(), 0);
  EXPECT_EQ(u.control->get_channels(), 0u);
  EXPECT_TRUE(u.control->set_mute(true));
  EXPECT_TRUE(u.control->get_mute());
  EXPECT_EQ(u.m.mutes_sent, std::vector<BOOL>{TRUE});
  EXPECT_TRUE(u.v.levels_sent.empty());
}

TEST(numbered_controls, report_whether_the_platform_took_a_level_or_a_mute) {
  for (const UINT channels : {1u, 2u, 3u}) {
    one_unit u(channels);
    ASSERT_TRUE(u.control);
    // A balance that a control of other than two channels ignores is no failure.
    EXPECT_TRUE(u.control->set_balance(40)) << channels;
    EXPECT_TRUE(u.control->set_volume(50)) << channels;
    EXPECT_TRUE(u.control->set_mute(true)) << channels;
    u.v.fail(channels == 2 ? "IAudioVolumeLevel::SetLevelAllChannels"
                           : "IAudioVolumeLevel::SetLevelUniform");
    EXPECT_FALSE(u.control->set_volume(60)) << channels;
    u.m.fail("IAudioMute::SetMute");
    EXPECT_FALSE(u.control->set_mute(false)) << channels;
  }
}

TEST(numbered_controls, a_unit_without_a_name_part_takes_no_name_from_a_part_of_id_0) {
  playback t;
  t.adapter.subunit(L"Part zero", 0, fakes::node_sum);
  auto& v = t.adapter.volume(L"V", 2);
  auto& l = t.adapter.connector(L"L", 3, Physical_External, In);
  auto& c = t.adapter.connector(L"C", 4, Software_IO, In);
  t.g.flow(l, v, t.j);
  t.g.flow(c, t.j);
  // The input jack's id cannot be read: the unit has no name part.
  l.fail("IPart::GetLocalId");
  ASSERT_EQ(text_of(t.units()), "{0,2,0,0}");
  {
    zo_mxr_ca mixer(t.audio.new_enumerator());
    std::unique_ptr<zo_mxr::zo_dev> device(mixer.get_device_by_name(nullptr, nullptr));
    ASSERT_TRUE(device);
    std::unique_ptr<zo_mxr::zo_ctl> control(device->get_control(1, 0, 0));
    ASSERT_TRUE(control);
    EXPECT_STREQ(control->get_name(), L"");
  }
  t.expect_all_released();
}

TEST(numbered_controls, a_unit_without_working_parts_gives_no_control) {
  one_unit u;
  u.control.reset();
  u.t.adapter.fail("IDeviceTopology::GetPartById");
  EXPECT_EQ(u.device->get_control(1, 0, 0), nullptr);
}

TEST(numbered_controls, are_released_exactly_once) {
  {
    one_unit u;
    ASSERT_TRUE(u.control);
    u.control->set_volume(40);
    u.control->set_mute(true);
    u.control.reset();
    u.device.reset();
  }
  codec c;
  for (uint32_t number = 0; number < 3; ++number)
    c.control(number);
  c.device.reset();
  EXPECT_EQ(c.audio.world.outstanding(), 1)
      << "only the mixer's enumerator" << c.audio.world.ledger();
}

// Runs whole commands on the codec through the grammar and the real mixer classes.
struct codec_session {
  fakes::fake_audio audio;
  fakes::hd_audio_playback_parts parts = fakes::hd_audio_playback(audio);
  command_state state;

  codec_session() {
    state.code_page = CP_UTF8;
    state.mixer = std::make_unique<zo_mxr_ca>(audio.new_enumerator());
  }
  std::string run(std::initializer_list<const wchar_t*> arguments, uint32_t& result) {
    return run_captured(state, arguments, &result);
  }
  void end() {
    end_run(state);
    expect_each_released_once(audio.world);
  }
};

TEST(numbered_controls, commands_reach_them_end_to_end) {
  codec_session s;
  s.parts.wave_volume.levels = {-46.5f, -46.5f};
  uint32_t result = 1;
  // Number 1 is the first input of the sum: the wave unit, without a name part.
  const std::string relative = s.run({L"#1=+10!"}, result);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(relative, "Device: Speakers (HD Audio)\r\nControl:  : Volume =  10 [Mute]\r\n");
  ASSERT_FALSE(s.parts.wave_volume.levels_sent.empty());
  EXPECT_EQ(s.parts.wave_mute.mutes_sent, std::vector<BOOL>{TRUE});

  const std::string balanced = s.run({L"b-20#0=80"}, result);
  EXPECT_EQ(result, 0u);
  // 80 % lands on the nearest step, -2 dB, which reads 79 %.
  EXPECT_EQ(balanced, "Control: Speakers : Volume =  79\r\n");
  ASSERT_FALSE(s.parts.master_volume.levels_sent.empty());
  const std::vector<float>& sent = s.parts.master_volume.levels_sent.back().levels;
  ASSERT_EQ(sent.size(), 2u);
  // -1.94 dB and -3.88 dB, each on the nearest of the range's 0.5 dB steps.
  EXPECT_EQ(sent[0], -2.0f);
  EXPECT_EQ(sent[1], -4.0f);

  const std::string beyond = s.run({L"#99=50"}, result);
  EXPECT_EQ(result, 40006u);
  EXPECT_EQ(beyond, "");
  s.end();
}

// Playback J <- Master Volume <- Sum, whose inputs are, in order: Mic Volume <- Mic In (an
// input jack connected to the microphone's endpoint), Wave Volume <- Wave Out (internal), and
// Line Volume <- Line In (an input jack connected to the line's endpoint). Numbers: J 0, Mic In
// 1, the wave unit 2, Line In 3. Unplugging the microphone leaves its jack without a far side:
// its unit stays open into the wave branch, and Line In becomes number 2.
struct front_jacks {
  playback t;
  fakes::fake_topology& mic_endpoint = t.g.topology(L"{mic endpoint}");
  fakes::fake_topology& line_endpoint = t.g.topology(L"{line endpoint}");
  fakes::fake_part& master = t.adapter.volume(L"Master Volume", 1);
  fakes::fake_part& sum = t.adapter.sum(L"Sum", 2);
  fakes::fake_part& mic_volume = t.adapter.volume(L"Mic Volume", 3);
  fakes::fake_part& mic_in = t.adapter.connector(L"Mic In", 4, Physical_External, In);
  fakes::fake_part& mic_pin = mic_endpoint.connector(L"Mic Pin", 5, Software_Fixed, Out);
  fakes::fake_part& wave_volume = t.adapter.volume(L"Wave Volume", 6);
  fakes::fake_part& wave_out = t.adapter.connector(L"Wave Out", 7, Physical_Internal, In);
  fakes::fake_part& line_volume = t.adapter.volume(L"Line Volume", 8);
  fakes::fake_part& line_in = t.adapter.connector(L"Line In", 9, Physical_External, In);
  fakes::fake_part& line_pin = line_endpoint.connector(L"Line Pin", 10, Software_Fixed, Out);
  command_state state;

  front_jacks() {
    t.g.flow(sum, master, t.j);
    t.g.flow(mic_in, mic_volume, sum);
    t.g.flow(wave_out, wave_volume, sum);
    t.g.flow(line_in, line_volume, sum);
    t.g.connect(mic_in, mic_pin);
    t.g.connect(line_in, line_pin);
    for (fakes::fake_part* v : {&master, &mic_volume, &wave_volume, &line_volume})
      v->range(-46.5f, 12.0f, 0.0f).channels(2, -46.5f);
    state.code_page = CP_UTF8;
  }
  std::string run(const wchar_t* argument, uint32_t& result) {
    state.control.reset();
    state.device.reset();
    state.mixer = std::make_unique<zo_mxr_ca>(t.audio.new_enumerator());
    return run_captured(state, {argument}, &result);
  }
  void end() {
    end_run(state);
    t.expect_all_released();
  }
};

TEST(numbered_controls, a_quoted_name_follows_its_control_when_a_jack_goes) {
  front_jacks f;
  uint32_t result = 1;
  EXPECT_EQ(f.run(L"#3=", result), "Device: Speakers\r\n");
  ASSERT_EQ(result, 0u);
  EXPECT_STREQ(f.state.control->get_name(), L"Line In");
  EXPECT_EQ(f.run(L"#\"line\"=30", result),
            "Device: Speakers\r\nControl: Line In : Volume =  30\r\n");
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(f.state.control_code, 3u);
  EXPECT_EQ(f.line_volume.levels_sent.size(), 1u);

  // The microphone's endpoint goes: its jack has no far side any more.
  f.mic_in.connected_to = nullptr;
  f.mic_pin.connected_to = nullptr;
  f.line_volume.levels_sent.clear();
  EXPECT_EQ(f.run(L"#3=", result), "Device: Speakers\r\n");
  EXPECT_EQ(result, 40006u);
  EXPECT_EQ(f.run(L"#2=", result), "Device: Speakers\r\n");
  ASSERT_EQ(result, 0u);
  EXPECT_STREQ(f.state.control->get_name(), L"Line In");
  EXPECT_EQ(f.run(L"#\"LINE IN\"=20", result),
            "Device: Speakers\r\nControl: Line In : Volume =  20\r\n");
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(f.state.control_code, 2u);
  EXPECT_EQ(f.line_volume.levels_sent.size(), 1u);
  EXPECT_TRUE(f.wave_volume.levels_sent.empty());
  EXPECT_TRUE(f.mic_volume.levels_sent.empty());

  EXPECT_EQ(f.run(L"#\"Lines\"=20", result), "Device: Speakers\r\n");
  EXPECT_EQ(result, 40006u);
  f.end();
}

TEST(numbered_controls, a_missing_number_fails_after_the_device_line) {
  codec_session s;
  uint32_t result = 0;
  EXPECT_EQ(s.run({L"#99=50"}, result), "Device: Speakers (HD Audio)\r\n");
  EXPECT_EQ(result, 40006u);
  s.end();
}

TEST(numbered_controls, every_failing_platform_call_is_survived_and_released) {
  fail_each_call(100, [](size_t fault) {
    codec_session s;
    s.audio.world.fail_call(fault);
    uint32_t result = 0;
    s.run({L"#1=+10!", L"b30#0=-5-", L"m-"}, result);
    if (s.state.device)
      s.state.device->get_units(0);
    if (fault == no_fault) {
      EXPECT_EQ(result, 0u);
    }
    EXPECT_TRUE(result == 0 || result == 40006) << result;
    const std::vector<std::string> calls = s.audio.world.calls();
    s.end();
    return calls;
  });
}

} // namespace
