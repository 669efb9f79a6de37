// The topology doubles must give graphs as built and let the ledger catch a mistake on them, or
// tests of the topology walk built on them prove nothing.

#include "fake_topology.h"
#include "tests/support/counted_callback.h"
#include "tests/support/heard_changes.h"

#include <audioclient.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The local ids of a list, in list order; releases every part it got.
std::vector<UINT> ids_of(IPartsList* list) {
  std::vector<UINT> ids;
  // Stays 0 if GetCount fails, so the loop is skipped and the caller gets an empty list next to
  // the recorded failure.
  UINT count = 0;
  EXPECT_EQ(list->GetCount(&count), S_OK);
  for (UINT i = 0; i < count; ++i) {
    // The checks here are EXPECT because ASSERT needs a function that returns void. A failed
    // GetPart therefore doesn't stop the loop, and the null test keeps it from being dereferenced.
    IPart* part = nullptr;
    EXPECT_EQ(list->GetPart(i, &part), S_OK);
    if (!part)
      continue;
    UINT id = 0;
    EXPECT_EQ(part->GetLocalId(&id), S_OK);
    ids.push_back(id);
    part->Release();
  }
  return ids;
}

// The ids are plain values, so the list can be released before they are returned. No reference
// survives the call, which lets the tests check outstanding() right after it. A failed enumeration
// also returns an empty vector, but the EXPECT has already marked the test as failed.
std::vector<UINT> incoming_ids(IPart* part) {
  IPartsList* list = nullptr;
  EXPECT_EQ(part->EnumPartsIncoming(&list), S_OK);
  if (!list)
    return {};
  std::vector<UINT> ids = ids_of(list);
  list->Release();
  return ids;
}

// The graph "jack J; upstream M1, V1, S; S has two inputs: V2, M2, W and V3, M3, L -> F".
struct two_input_sum {
  // Members are initialised in the order of their declaration: the audio double must exist before
  // the builder that refers to it, the topologies before the parts they make. Moving a line up
  // past something it uses would read an uninitialised reference.
  fakes::fake_audio audio;
  fakes::topology_builder g{audio};
  fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
  // Takes the id of the device, so that the topology and its endpoint report the same device id.
  fakes::fake_topology& endpoint = g.topology(speakers.id);
  fakes::fake_topology& adapter = g.topology(L"{adapter}");
  fakes::fake_topology& far_side = g.topology(L"{far}");
  // Local ids need to differ only within one topology: 0x10000 is used again for F on the far
  // side.
  fakes::fake_part& c0 = endpoint.connector(L"Endpoint", 0x10000, Software_Fixed, In);
  fakes::fake_part& j = adapter.connector(L"J", 0x10001, Physical_External, Out);
  fakes::fake_part& m1 = adapter.mute(L"M1", 1);
  fakes::fake_part& v1 = adapter.volume(L"V1", 2);
  fakes::fake_part& s = adapter.sum(L"S", 3);
  fakes::fake_part& v2 = adapter.volume(L"V2", 4);
  fakes::fake_part& m2 = adapter.mute(L"M2", 5);
  fakes::fake_part& w = adapter.connector(L"W", 0x10002, Physical_Internal, In);
  fakes::fake_part& v3 = adapter.volume(L"V3", 6);
  fakes::fake_part& m3 = adapter.mute(L"M3", 7);
  fakes::fake_part& l = adapter.connector(L"L", 0x10003, Physical_External, In);
  fakes::fake_part& f = far_side.connector(L"F", 0x10000, Software_IO, Out);

  two_input_sum() {
    g.connect(c0, j);
    g.connect(l, f);
    // Arguments run in data-flow order, the reverse of the walk from the jack: this links S -> V1,
    // V1 -> M1 and M1 -> J, so J's incoming list holds M1.
    g.flow(s, v1, m1, j);
    // This flow must come before the one from L. Each one ends by appending to the incoming list
    // of S, so V2 (id 4) becomes its first input and V3 (id 6) its second, and
    // lists_keep_link_order expects just that order.
    g.flow(w, m2, v2, s);
    g.flow(l, m3, v3, s);
    // Without this the device would not hand out the endpoint topology, and a walk that starts at
    // Activate would have nowhere to begin.
    g.attach(speakers, endpoint);
  }
};

TEST(fake_topology_graph, lists_keep_link_order) {
  two_input_sum t;

  EXPECT_EQ(incoming_ids(&t.j), (std::vector<UINT>{1}));
  EXPECT_EQ(incoming_ids(&t.m1), (std::vector<UINT>{2}));
  // Both inputs of the sum, in the order the constructor linked them. Ids sorted by value would
  // look the same here, so keep in mind that the link order is what counts.
  EXPECT_EQ(incoming_ids(&t.s), (std::vector<UINT>{4, 6}));
  EXPECT_EQ(incoming_ids(&t.v2), (std::vector<UINT>{5}));
  EXPECT_EQ(incoming_ids(&t.m2), (std::vector<UINT>{0x10002u}));
  // A part with no links still gives a list, empty.
  EXPECT_EQ(incoming_ids(&t.w), std::vector<UINT>{});

  IPartsList* outgoing = nullptr;
  ASSERT_EQ(t.w.EnumPartsOutgoing(&outgoing), S_OK);
  EXPECT_EQ(ids_of(outgoing), (std::vector<UINT>{5}));
  outgoing->Release();

  // Every call makes a new list, so each must be released on its own.
  IPartsList* first = nullptr;
  IPartsList* second = nullptr;
  ASSERT_EQ(t.s.EnumPartsIncoming(&first), S_OK);
  ASSERT_EQ(t.s.EnumPartsIncoming(&second), S_OK);
  EXPECT_NE(first, second);
  // Preset to a real part, so that a write of null or of anything else on failure would show. The
  // sum has two inputs, which makes index 2 the first one out of range.
  IPart* beyond = &t.s;
  EXPECT_EQ(first->GetPart(2, &beyond), E_INVALIDARG);
  EXPECT_EQ(beyond, static_cast<IPart*>(&t.s));
  first->Release();
  // Just the second list is left: the helpers above released their lists and parts, and the
  // refused GetPart handed out nothing.
  EXPECT_EQ(t.audio.world.outstanding(), 1) << t.audio.world.ledger();
  second->Release();
  EXPECT_EQ(t.audio.world.outstanding(), 0) << t.audio.world.ledger();
  EXPECT_FALSE(t.audio.world.over_released());
}

// Takes the steps a topology walk starts with: device to its own topology, connector 0 of that,
// then across the connection to the adapter's jack. The three pointers obtained on the way each
// carry a reference and are released at the end.
TEST(fake_topology_graph, endpoint_reaches_the_far_side) {
  two_input_sum t;

  IDeviceTopology* topology = nullptr;
  ASSERT_EQ(t.speakers.Activate(__uuidof(IDeviceTopology), CLSCTX_ALL, nullptr,
                                reinterpret_cast<void**>(&topology)),
            S_OK);
  EXPECT_EQ(topology, static_cast<IDeviceTopology*>(&t.endpoint));
  IConnector* c0 = nullptr;
  ASSERT_EQ(topology->GetConnector(0, &c0), S_OK);
  IConnector* jack = nullptr;
  ASSERT_EQ(c0->GetConnectedTo(&jack), S_OK);
  EXPECT_EQ(jack, static_cast<IConnector*>(&t.j));
  // Starts as the opposite of the expected answer, so the check fails if GetDataFlow returns S_OK
  // without writing.
  DataFlow flow = In;
  EXPECT_EQ(jack->GetDataFlow(&flow), S_OK);
  EXPECT_EQ(flow, Out);

  LPWSTR device_id = nullptr;
  ASSERT_EQ(t.l.GetDeviceIdConnectedTo(&device_id), S_OK);
  EXPECT_EQ(std::wstring(device_id), L"{far}");
  CoTaskMemFree(device_id);

  // W is not connected: the out-value stays as the caller set it.
  IConnector* nowhere = c0;
  EXPECT_EQ(t.w.GetConnectedTo(&nowhere), HRESULT_FROM_WIN32(ERROR_NOT_FOUND));
  EXPECT_EQ(nowhere, c0);
  // Starts as TRUE for the same reason: the FALSE below has to come from the call.
  BOOL connected = TRUE;
  EXPECT_EQ(t.w.IsConnected(&connected), S_OK);
  EXPECT_FALSE(connected);

  jack->Release();
  c0->Release();
  topology->Release();
  EXPECT_EQ(t.audio.world.outstanding(), 0) << t.audio.world.ledger();
}

TEST(fake_topology_graph, a_connection_into_an_inactive_endpoint_cannot_be_followed) {
  two_input_sum t;
  // The far_end side of L becomes the own topology of a recording endpoint.
  fakes::fake_device& line = t.audio.add_device(L"Line In", eCapture);
  // Makes far_side the topology of this device. L was connected to F in the constructor, and that
  // connection stays as it is; what changes is whether it can be followed.
  t.g.attach(line, t.far_side);
  for (const DWORD state : {DEVICE_STATE_UNPLUGGED, DEVICE_STATE_DISABLED, DEVICE_STATE_ACTIVE}) {
    // Set directly between calls on the same graph, so GetConnectedTo has to look at the state of
    // the device at the time of the call and not at the time of attach.
    line.state = state;
    IConnector* far_end = nullptr;
    const HRESULT followed = t.l.GetConnectedTo(&far_end);
    // IsConnected and GetConnectedTo are expected to disagree for an inactive endpoint: the
    // connection is reported as there, yet following it gives ERROR_NOT_FOUND. Code that walks the
    // graph can't take a TRUE here as a promise that the next step works.
    BOOL connected = FALSE;
    EXPECT_EQ(t.l.IsConnected(&connected), S_OK);
    EXPECT_TRUE(connected) << state;
    if (state == DEVICE_STATE_ACTIVE) {
      EXPECT_EQ(followed, S_OK);
      EXPECT_EQ(far_end, static_cast<IConnector*>(&t.f));
      far_end->Release();
    } else {
      EXPECT_EQ(followed, HRESULT_FROM_WIN32(ERROR_NOT_FOUND)) << state;
      EXPECT_EQ(far_end, nullptr);
    }
  }
  EXPECT_EQ(t.audio.world.outstanding(), 0) << t.audio.world.ledger();
}

TEST(fake_topology_graph, part_by_id_is_of_this_topology) {
  fakes::fake_audio audio;
  fakes::hd_audio_playback_parts hd = fakes::hd_audio_playback(audio);
  fakes::fake_world& world = audio.world;

  IPart* part = nullptr;
  // In the playback fixture the master volume has local id 2 in the adapter topology.
  ASSERT_EQ(hd.adapter.GetPartById(2, &part), S_OK);
  EXPECT_EQ(part, static_cast<IPart*>(&hd.master_volume));
  part->Release();
  ASSERT_EQ(hd.adapter.GetPartById(0x00010000, &part), S_OK);
  EXPECT_EQ(part, static_cast<IPart*>(&hd.speakers));
  part->Release();
  // The same id in another topology is another part.
  ASSERT_EQ(hd.wave.GetPartById(0x00010000, &part), S_OK);
  EXPECT_EQ(part, static_cast<IPart*>(&hd.wave_pin));
  part->Release();

  // The sum is a valid part of the same topology, so finding it unchanged afterwards shows that
  // the failed lookup wrote nothing.
  IPart* unknown = &hd.sum;
  EXPECT_EQ(hd.adapter.GetPartById(0x77, &unknown), E_INVALIDARG);
  EXPECT_EQ(unknown, static_cast<IPart*>(&hd.sum));
  EXPECT_EQ(world.outstanding(), 0) << world.ledger();
}

TEST(fake_topology_com, connector_and_part_are_one_object_with_one_count) {
  two_input_sum t;

  IConnector* connector = nullptr;
  // Each successful QueryInterface adds one reference to the part itself, whichever interface was
  // asked for. The count goes 1, then 2 with IPart, and the world counts the same two as
  // outstanding.
  ASSERT_EQ(t.j.QueryInterface(__uuidof(IConnector), reinterpret_cast<void**>(&connector)), S_OK);
  EXPECT_EQ(t.j.references(), 1);
  IPart* part = nullptr;
  ASSERT_EQ(connector->QueryInterface(__uuidof(IPart), reinterpret_cast<void**>(&part)), S_OK);
  EXPECT_EQ(t.j.references(), 2);
  EXPECT_EQ(t.audio.world.outstanding(), 2);
  IUnknown* from_connector = nullptr;
  IUnknown* from_part = nullptr;
  ASSERT_EQ(
      connector->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&from_connector)),
      S_OK);
  ASSERT_EQ(part->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&from_part)), S_OK);
  // COM's identity rule: asking for IUnknown gives the same pointer from any interface of an
  // object. The part inherits IUnknown through three interfaces, so returning whichever base was
  // at hand would break this comparison.
  EXPECT_EQ(from_connector, from_part);
  from_connector->Release();
  from_part->Release();
  connector->Release();
  EXPECT_EQ(t.j.references(), 1);
  part->Release();
  EXPECT_EQ(t.audio.world.outstanding(), 0) << t.audio.world.ledger();

  // A subunit has no IConnector; a connector that refuses it neither.
  void* none = &t.s;
  EXPECT_EQ(t.v1.QueryInterface(__uuidof(IConnector), &none), E_NOINTERFACE);
  // A refused QueryInterface sets the out-value to null, as COM requires. That differs from
  // Activate and GetPartById on these doubles, which leave it as the caller set it.
  EXPECT_EQ(none, nullptr);
  t.w.gives_connector = false;
  none = &t.s;
  EXPECT_EQ(t.w.QueryInterface(__uuidof(IConnector), &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(t.audio.world.outstanding(), 0) << t.audio.world.ledger();
  EXPECT_FALSE(t.audio.world.over_released());
}

TEST(fake_topology_faults, per_object_fault_hits_that_object_alone) {
  two_input_sum t;
  // Faults are named by interface and method. Set on the part, this one hits V1, while V2 answers
  // the same call as usual.
  t.v1.fail("IPart::GetLocalId");

  UINT id = 0xdead;
  EXPECT_EQ(t.v1.GetLocalId(&id), E_FAIL);
  EXPECT_EQ(id, 0xdeadu);
  EXPECT_EQ(t.v2.GetLocalId(&id), S_OK);
  EXPECT_EQ(id, 4u);
  // Logged either way.
  EXPECT_EQ(t.audio.world.count("IPart::GetLocalId"), 2u);

  t.far_side.fail("IDeviceTopology::GetDeviceId");
  // A local array, so the pointer must not go to CoTaskMemFree. It is checked to be unchanged
  // after the failure, and what is freed below is the string from the adapter's successful call.
  wchar_t preset[] = L"preset";
  LPWSTR text = preset;
  EXPECT_EQ(t.far_side.GetDeviceId(&text), E_FAIL);
  EXPECT_EQ(text, preset);
  ASSERT_EQ(t.adapter.GetDeviceId(&text), S_OK);
  EXPECT_EQ(std::wstring(text), L"{adapter}");
  CoTaskMemFree(text);

  // A fault on the part reaches every control made from it, and no other part's.
  t.v2.fail("IAudioVolumeLevel::GetLevel");
  IAudioVolumeLevel* faulty = nullptr;
  IAudioVolumeLevel* healthy = nullptr;
  ASSERT_EQ(
      t.v2.Activate(CLSCTX_ALL, __uuidof(IAudioVolumeLevel), reinterpret_cast<void**>(&faulty)),
      S_OK);
  ASSERT_EQ(
      t.v3.Activate(CLSCTX_ALL, __uuidof(IAudioVolumeLevel), reinterpret_cast<void**>(&healthy)),
      S_OK);
  // A level no control here could hold, since the range ends at 0 dB. It must survive the failed
  // read and then be replaced by V3's 0 dB.
  float level = 99.0f;
  EXPECT_EQ(faulty->GetLevel(0, &level), E_FAIL);
  EXPECT_EQ(level, 99.0f);
  EXPECT_EQ(healthy->GetLevel(0, &level), S_OK);
  EXPECT_EQ(level, 0.0f);

  // Also clears the faults set on single objects: V1 answers its id again without having been told
  // itself.
  t.audio.world.clear_faults();
  EXPECT_EQ(t.v1.GetLocalId(&id), S_OK);
  EXPECT_EQ(id, 2u);
  faulty->Release();
  healthy->Release();
  EXPECT_EQ(t.audio.world.outstanding(), 0) << t.audio.world.ledger();
}

// Uses faults set on the world instead of on one part. Both variables start as the opposite of J's
// real answer (connected, and a connector), so a value written along with E_FAIL can be told from
// one left alone.
TEST(fake_topology_faults, a_failed_read_writes_its_value_only_where_the_world_says) {
  two_input_sum t;
  t.audio.world.fail("IConnector::IsConnected");
  t.audio.world.fail("IPart::GetPartType");
  for (const bool written : {false, true}) {
    t.audio.world.writes_failed_reads = written;
    BOOL connected = FALSE;
    EXPECT_EQ(t.j.IsConnected(&connected), E_FAIL);
    EXPECT_EQ(connected, written ? TRUE : FALSE);
    PartType type = Subunit;
    EXPECT_EQ(t.j.GetPartType(&type), E_FAIL);
    EXPECT_EQ(type, written ? Connector : Subunit);
    // A null out-value is refused as ever, and nothing is written.
    EXPECT_EQ(t.j.GetPartType(nullptr), E_FAIL);
  }
  t.audio.world.clear_faults();
  // With the fault gone the null check answers again. While it was set, the same call gave E_FAIL,
  // so a fault takes precedence over the check of the arguments.
  EXPECT_EQ(t.j.GetPartType(nullptr), E_POINTER);
  EXPECT_EQ(t.audio.world.outstanding(), 0) << t.audio.world.ledger();
}

TEST(fake_topology_ledger, kept_control_stays_outstanding) {
  two_input_sum t;

  IAudioVolumeLevel* volume = nullptr;
  ASSERT_EQ(
      t.v1.Activate(CLSCTX_ALL, __uuidof(IAudioVolumeLevel), reinterpret_cast<void**>(&volume)),
      S_OK);
  IAudioMute* mute = nullptr;
  ASSERT_EQ(t.m1.Activate(CLSCTX_ALL, __uuidof(IAudioMute), reinterpret_cast<void**>(&mute)), S_OK);
  // Balances its Activate, so the ledger must name the volume control of V1 and nothing of M1.
  mute->Release();

  EXPECT_EQ(t.audio.world.outstanding(), 1);
  EXPECT_NE(t.audio.world.ledger().find("IAudioVolumeLevel"), std::string::npos)
      << t.audio.world.ledger();
  EXPECT_NE(t.audio.world.ledger().find("\"V1\""), std::string::npos) << t.audio.world.ledger();

  // Unoffered: E_NOINTERFACE and the out-value untouched.
  void* untouched = volume;
  EXPECT_EQ(t.m1.Activate(CLSCTX_ALL, __uuidof(IAudioVolumeLevel), &untouched), E_NOINTERFACE);
  EXPECT_EQ(untouched, volume);
  EXPECT_EQ(t.audio.world.outstanding(), 1);

  volume->Release();
  EXPECT_EQ(t.audio.world.outstanding(), 0) << t.audio.world.ledger();
  // One release too many, on purpose: outstanding() was already back at 0, and over_released() has
  // to report this.
  volume->Release();
  EXPECT_TRUE(t.audio.world.over_released());
}

TEST(fake_topology_controls, levels_are_recorded_as_sent_and_kept_as_drivers_keep_them) {
  two_input_sum t;
  // Steps count from the minimum, so the valid levels are -46.5, -45, -43.5 and so on up to 12,
  // which is 39 steps away.
  t.v1.range(-46.5f, 12.0f, 1.5f);

  IPerChannelDbLevel* level = nullptr;
  ASSERT_EQ(
      t.v1.Activate(CLSCTX_ALL, __uuidof(IPerChannelDbLevel), reinterpret_cast<void**>(&level)),
      S_OK);
  float min = 0, max = 0, step = 0;
  ASSERT_EQ(level->GetLevelRange(1, &min, &max, &step), S_OK);
  EXPECT_EQ(min, -46.5f);
  EXPECT_EQ(max, 12.0f);
  EXPECT_EQ(step, 1.5f);

  // Out of range and between steps on purpose: recorded as sent, kept limited and on a step.
  float both[] = {-100.25f, 13.0f};
  EXPECT_EQ(level->SetLevelAllChannels(both, 2, nullptr), S_OK);
  EXPECT_EQ(t.v1.levels, (std::vector<float>{-46.5f, 12.0f}));
  // -7.2 lies 39.3 dB above the minimum, which is 26.2 steps. Rounding is `lower` by default, so
  // 26 steps are kept: -46.5 + 39 = -7.5. Channel 0 must not move.
  EXPECT_EQ(level->SetLevel(1, -7.2f, nullptr), S_OK);
  EXPECT_EQ(t.v1.levels, (std::vector<float>{-46.5f, -7.5f}));
  EXPECT_EQ(level->SetLevelUniform(-6.0f, nullptr), S_OK);
  EXPECT_EQ(t.v1.levels, (std::vector<float>{-6.0f, -6.0f}));
  // The part has channels 0 and 1. The refused call is not recorded either, which is why the
  // expected list below has three entries and not four.
  EXPECT_EQ(level->SetLevel(2, -1.0f, nullptr), E_INVALIDARG);

  const std::vector<fakes::level_call> expected = {{"SetLevelAllChannels", 0, {-100.25f, 13.0f}},
                                                   {"SetLevel", 1, {-7.2f}},
                                                   {"SetLevelUniform", 0, {-6.0f}}};
  EXPECT_TRUE(t.v1.levels_sent == expected);

  // A second control is another object that shares the part's state.
  IAudioVolumeLevel* other = nullptr;
  ASSERT_EQ(
      t.v1.Activate(CLSCTX_ALL, __uuidof(IAudioVolumeLevel), reinterpret_cast<void**>(&other)),
      S_OK);
  // IAudioVolumeLevel derives from IPerChannelDbLevel; the cast brings both pointers to one type
  // for the comparison.
  EXPECT_NE(static_cast<IPerChannelDbLevel*>(other), level);
  float read = 0;
  EXPECT_EQ(other->GetLevel(0, &read), S_OK);
  EXPECT_EQ(read, -6.0f);

  other->Release();
  level->Release();
  EXPECT_EQ(t.audio.world.outstanding(), 0) << t.audio.world.ledger();
}

TEST(fake_topology_controls, each_channel_keeps_levels_in_its_own_range_and_steps) {
  using rounding = fakes::fake_part::rounding;
  // Worked case, -10 dB: on the first channel it is 86 dB above -96, or 114.67 steps of 0.75, so
  // `lower` keeps 114 steps (-10.5) and `upper` 115 (-9.75). On the second it is 20 dB above -30,
  // or 13.33 steps of 1.5, giving 13 steps (-10.5) or 14 (-9). Levels outside a range end at its
  // limit: -50 becomes -30 on the second channel.
  struct keep_case {
    rounding between;
    float sent;
    float first;  // range -96..0 step 0.75
    float second; // range -30..6 step 1.5
  } const cases[] = {
      {rounding::lower, -10.0f, -10.5f, -10.5f},     {rounding::upper, -10.0f, -9.75f, -9.0f},
      {rounding::lower, -10.5f, -10.5f, -10.5f},     {rounding::upper, -10.5f, -10.5f, -10.5f},
      {rounding::upper, -10.50004f, -10.5f, -10.5f}, // a hair off a step is on it
      {rounding::lower, 3.0f, 0.0f, 3.0f},           {rounding::lower, -50.0f, -50.25f, -30.0f},
      {rounding::upper, 0.1f, 0.0f, 1.5f},
  };
  for (const keep_case& c : cases) {
    // A new graph for each case, so no level or range carries over from the case before.
    two_input_sum t;
    // range() sets what holds for the part as a whole, and channel_range() then replaces it for
    // channel 1. Channel 0 keeps the 0.75 step.
    t.v1.range(-96.0f, 0.0f, 0.75f).channel_range(1, -30.0f, 6.0f, 1.5f);
    t.v1.between_steps = c.between;
    IAudioVolumeLevel* level = nullptr;
    ASSERT_EQ(
        t.v1.Activate(CLSCTX_ALL, __uuidof(IAudioVolumeLevel), reinterpret_cast<void**>(&level)),
        S_OK);
    float min = 0, max = 0, step = 0;
    ASSERT_EQ(level->GetLevelRange(1, &min, &max, &step), S_OK);
    EXPECT_EQ(min, -30.0f);
    EXPECT_EQ(max, 6.0f);
    EXPECT_EQ(step, 1.5f);
    // Reads into the same variables as the call for channel 1, so the 0.75 shows that the channels
    // answer with their own ranges.
    ASSERT_EQ(level->GetLevelRange(0, &min, &max, &step), S_OK);
    EXPECT_EQ(step, 0.75f);
    // One level for both channels, kept differently by each: this is the case a caller must expect
    // when it reads back what it sent.
    EXPECT_EQ(level->SetLevelUniform(c.sent, nullptr), S_OK);
    EXPECT_EQ(t.v1.levels, (std::vector<float>{c.first, c.second})) << c.sent;
    level->Release();
  }
}

TEST(fake_topology_fixtures, devices_answer_the_probes_in_documented_order) {
  fakes::fake_audio audio;
  fakes::hd_audio_playback_parts play = fakes::hd_audio_playback(audio);
  fakes::hd_audio_recording_parts record = fakes::hd_audio_recording(audio);
  // Both fixtures live in one audio double. They can each be the default because there is one
  // default for each data flow.
  EXPECT_EQ(audio.default_device(eRender), &play.device);
  EXPECT_EQ(audio.default_device(eCapture), &record.device);

  for (fakes::fake_device* device : {&play.device, &record.device}) {
    for (const IID& iid : {__uuidof(IAudioEndpointVolume), __uuidof(IAudioEndpointVolumeEx),
                           __uuidof(IAudioClient), __uuidof(IDeviceTopology)}) {
      // COM interfaces all derive from IUnknown, so one probe type is enough to release whatever
      // the four IIDs return.
      IUnknown* probe = nullptr;
      EXPECT_EQ(device->Activate(iid, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&probe)), S_OK);
      if (probe)
        probe->Release();
    }
  }
  void* jack_description = nullptr;
  ASSERT_EQ(play.mic_in.Activate(CLSCTX_ALL, __uuidof(IKsJackDescription), &jack_description),
            S_OK);
  static_cast<IUnknown*>(jack_description)->Release();

  // The order wave, line, CD, mic is the one the header documents for the sum; tests of the walk
  // depend on it for the order of the units they expect.
  EXPECT_EQ(incoming_ids(&play.sum),
            (std::vector<UINT>{play.wave_volume.local_id, play.line_volume.local_id,
                               play.cd_volume.local_id, play.mic_volume.local_id}));
  IPartsList* downstream = nullptr;
  ASSERT_EQ(record.capture_mute.EnumPartsOutgoing(&downstream), S_OK);
  EXPECT_EQ(ids_of(downstream), (std::vector<UINT>{record.input_select.local_id}));
  downstream->Release();

  IAudioInputSelector* selector = nullptr;
  ASSERT_EQ(record.input_select.Activate(CLSCTX_ALL, __uuidof(IAudioInputSelector),
                                         reinterpret_cast<void**>(&selector)),
            S_OK);
  UINT selected = 0;
  EXPECT_EQ(selector->GetSelection(&selected), S_OK);
  EXPECT_EQ(selected, record.capture_mute.local_id);
  // The ADC is downstream of the selector, not one of its inputs, so the selection is refused and
  // does not appear in selections_sent.
  EXPECT_EQ(selector->SetSelection(record.adc.local_id, nullptr), E_INVALIDARG);
  EXPECT_EQ(selector->SetSelection(record.line_capture_volume.local_id, nullptr), S_OK);
  EXPECT_EQ(record.input_select.selections_sent,
            (std::vector<UINT>{record.line_capture_volume.local_id}));
  selector->Release();
  EXPECT_EQ(audio.world.outstanding(), 0) << audio.world.ledger();
  EXPECT_FALSE(audio.world.over_released());
}

TEST(fake_topology_callbacks, unregister_releases_or_keeps_as_told) {
  for (const bool keeps : {false, true}) {
    SCOPED_TRACE(keeps ? "keeps" : "releases");
    // Declared outside the inner block so that it outlives the audio double: a part releases the
    // callbacks it still holds when it is destroyed, and would otherwise call into a dead object.
    counted_notify callback;
    {
      fakes::fake_audio audio;
      fakes::topology_builder g{audio};
      fakes::fake_part& v = g.topology(L"{t}").volume(L"V", 1);
      v.keeps_unregistered_callbacks = keeps;

      ASSERT_EQ(v.RegisterControlChangeCallback(__uuidof(IAudioVolumeLevel), &callback), S_OK);
      ASSERT_EQ(v.callbacks().size(), 1u);
      EXPECT_TRUE(IsEqualIID(v.callbacks()[0].iid, __uuidof(IAudioVolumeLevel)));
      // One reference is the test's own, the other was added by the part when it registered the
      // callback.
      EXPECT_EQ(callback.references, 2u);
      ASSERT_EQ(v.UnregisterControlChangeCallback(&callback), S_OK);
      EXPECT_TRUE(v.callbacks().empty());
      EXPECT_EQ(callback.references, keeps ? 2u : 1u);
      EXPECT_EQ(v.kept().size(), keeps ? 1u : 0u);
      // release_kept() returns what each Release gave back. After the part lets go, the test's
      // reference is the last, hence a single 1; with nothing kept the vector is empty.
      EXPECT_EQ(v.release_kept(), keeps ? std::vector<ULONG>{1} : std::vector<ULONG>{});
      EXPECT_EQ(callback.references, 1u);

      // Kept once more and left to the end of the part.
      ASSERT_EQ(v.RegisterControlChangeCallback(__uuidof(IAudioVolumeLevel), &callback), S_OK);
      // When the part keeps callbacks, its reference is still held as the block ends, and the
      // final count of 1 shows that the destructor released it.
      ASSERT_EQ(v.UnregisterControlChangeCallback(&callback), S_OK);
    }
    EXPECT_EQ(callback.references, 1u);
  }
}

// A test's own event context: any GUID but GUID_NULL.
constexpr GUID own_context = {
    0x6c616202, 0x7e57, 0x4c0e, {0x9a, 0x11, 0x3c, 0x0f, 0x7e, 0x57, 0x00, 0x02}};

// A set call through a control of the part, released at once.
template <class Control>
HRESULT through(fakes::fake_part& part, const std::function<HRESULT(Control&)>& call) {
  // The template argument picks both the IID and the pointer type, so they can't disagree. If
  // Activate fails, its code is returned and the call is not made. Releasing the control at once
  // loses nothing, because levels, mute and selection live in the part.
  Control* control = nullptr;
  const HRESULT activated =
      part.Activate(CLSCTX_ALL, __uuidof(Control), reinterpret_cast<void**>(&control));
  if (FAILED(activated))
    return activated;
  const HRESULT answer = call(*control);
  control->Release();
  return answer;
}

TEST(fake_topology_callbacks, a_set_call_tells_the_parts_callbacks_with_its_context) {
  fakes::fake_audio audio;
  fakes::topology_builder g{audio};
  fakes::fake_topology& t = g.topology(L"{t}");
  fakes::fake_part& volume = t.volume(L"V", 1);
  fakes::fake_part& mute = t.mute(L"M", 2);
  fakes::fake_part& select = t.selector(L"S", 3);
  fakes::fake_part& other_input = t.volume(L"W", 4);
  // The selector accepts just the ids of its incoming parts, so both links are needed before
  // SetSelection(4) below can succeed.
  g.link(volume, select);
  g.link(other_input, select);
  select.selection = volume.local_id;
  const struct {
    const char* call;
    fakes::fake_part& part;
    std::function<HRESULT(LPCGUID)> make;
  } cases[] = {
      {"SetLevel", volume,
       [&](LPCGUID c) {
         return through<IAudioVolumeLevel>(volume, [&](auto& v) { return v.SetLevel(1, -6, c); });
       }},
      {"SetLevelUniform", volume,
       [&](LPCGUID c) {
         return through<IAudioVolumeLevel>(volume,
                                           [&](auto& v) { return v.SetLevelUniform(-12, c); });
       }},
      {"SetLevelAllChannels", volume,
       [&](LPCGUID c) {
         float levels[] = {-3, -9};
         return through<IAudioVolumeLevel>(
             volume, [&](auto& v) { return v.SetLevelAllChannels(levels, 2, c); });
       }},
      {"SetMute", mute,
       [&](LPCGUID c) {
         return through<IAudioMute>(mute, [&](auto& m) { return m.SetMute(TRUE, c); });
       }},
      {"SetSelection", select,
       [&](LPCGUID c) {
         return through<IAudioInputSelector>(select, [&](auto& s) { return s.SetSelection(4, c); });
       }},
  };
  // Each call is made twice with the same value, first with a context and then without. The second
  // round changes nothing in the part, yet its callback must still be told.
  for (const auto& c : cases) {
    for (const LPCGUID context : {&own_context, static_cast<LPCGUID>(nullptr)}) {
      SCOPED_TRACE(std::string(c.call) + (context ? " with a context" : " without one"));
      heard_part heard;
      // The same IID is registered on the mute and selector parts too, and they still call back:
      // the double does not filter by it.
      ASSERT_EQ(c.part.RegisterControlChangeCallback(__uuidof(IAudioVolumeLevel), &heard), S_OK);
      GUID sent = context ? *context : GUID_NULL;
      ASSERT_EQ(c.make(context ? &sent : nullptr), S_OK);
      // Overwritten before anything is compared, so the checks below hold only if the context was
      // copied during the call. A kept pointer would now show GUID_NULL.
      sent = GUID_NULL;
      const std::vector<heard_change> told = heard.heard.all();
      // Exactly one notification for one call, also for the calls that set two channels.
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0].sender, GetCurrentProcessId());
      EXPECT_EQ(told[0].has_context, context != nullptr);
      EXPECT_TRUE(IsEqualGUID(told[0].context, context ? own_context : GUID_NULL));
      EXPECT_EQ(c.part.source.has_context, context != nullptr);
      EXPECT_TRUE(IsEqualGUID(c.part.source.context, context ? own_context : GUID_NULL));
      ASSERT_EQ(c.part.UnregisterControlChangeCallback(&heard), S_OK);
      // The callback is a local of this round and must be back to its own reference before it goes
      // out of scope.
      EXPECT_EQ(heard.references, 1u);
    }
  }
  // Left by SetLevelAllChannels, the last of the volume cases. Both values lie on the 0.5 dB steps
  // from -96, so they are kept as sent.
  EXPECT_EQ(volume.levels, (std::vector<float>{-3, -9}));
  EXPECT_EQ(mute.mute, TRUE);
  EXPECT_EQ(select.selection, 4u);
  EXPECT_EQ(audio.world.outstanding(), 0) << audio.world.ledger();
  EXPECT_FALSE(audio.world.over_released()) << audio.world.ledger();
}

TEST(fake_topology_controls, activated_lists_the_pointers_handed_out) {
  fakes::fake_audio audio;
  fakes::topology_builder g{audio};
  fakes::fake_part& v = g.topology(L"{t}").volume(L"V", 1);
  void* level = nullptr;
  void* db_level = nullptr;
  // Its address serves as a non-null marker that Activate could not have produced, so an untouched
  // out-value can be recognised.
  int sentinel = 0;
  void* refused = &sentinel;
  ASSERT_EQ(v.Activate(CLSCTX_ALL, __uuidof(IAudioVolumeLevel), &level), S_OK);
  EXPECT_EQ(v.Activate(CLSCTX_ALL, __uuidof(IAudioMute), &refused), E_NOINTERFACE);
  EXPECT_EQ(refused, &sentinel);
  ASSERT_EQ(v.Activate(CLSCTX_ALL, __uuidof(IPerChannelDbLevel), &db_level), S_OK);
  EXPECT_NE(level, db_level);
  // The refused IAudioMute came between the two and must leave no entry. The list compares raw
  // pointers as the caller got them, in the order they were handed out.
  EXPECT_EQ(v.activated(), (std::vector<void*>{level, db_level}));
  static_cast<IUnknown*>(level)->Release();
  static_cast<IUnknown*>(db_level)->Release();
  EXPECT_EQ(audio.world.outstanding(), 0) << audio.world.ledger();
}

} // namespace
