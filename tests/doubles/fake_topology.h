#pragma once

// In-memory doubles of the DeviceTopology interfaces (Wine has none), a builder that puts a
// graph together in a few lines, and graphs shaped like real HD-audio hardware.

#include "fake_core_audio.h"

#include <devicetopology.h>

#include <string>
#include <vector>

namespace fakes {

// KSNODETYPE_* and KSCATEGORY_AUDIO under local names: the product defines the real symbols
// with <initguid.h>, and a second definition would clash at link time.
constexpr GUID node_sum = {
    0xda441a60, 0xc556, 0x11d0, {0x8a, 0x2b, 0x00, 0xa0, 0xc9, 0x25, 0x5a, 0xc1}};
constexpr GUID node_mux = {
    0x2ceaf780, 0xc556, 0x11d0, {0x8a, 0x2b, 0x00, 0xa0, 0xc9, 0x25, 0x5a, 0xc1}};
constexpr GUID node_volume = {
    0x3a5acc00, 0xc557, 0x11d0, {0x8a, 0x2b, 0x00, 0xa0, 0xc9, 0x25, 0x5a, 0xc1}};
constexpr GUID node_mute = {
    0x02b223c0, 0xc557, 0x11d0, {0x8a, 0x2b, 0x00, 0xa0, 0xc9, 0x25, 0x5a, 0xc1}};
constexpr GUID node_adc = {
    0x4d837fe0, 0xc555, 0x11d0, {0x8a, 0x2b, 0x00, 0xa0, 0xc9, 0x25, 0x5a, 0xc1}};
constexpr GUID node_speaker = {
    0xdff21ce1, 0xf70f, 0x11d0, {0xb9, 0x17, 0x00, 0xa0, 0xc9, 0x22, 0x31, 0x96}};
constexpr GUID node_microphone = {
    0xdff21be1, 0xf70f, 0x11d0, {0xb9, 0x17, 0x00, 0xa0, 0xc9, 0x22, 0x31, 0x96}};
constexpr GUID node_line_connector = {
    0xdff21fe3, 0xf70f, 0x11d0, {0xb9, 0x17, 0x00, 0xa0, 0xc9, 0x22, 0x31, 0x96}};
constexpr GUID node_cd_player = {
    0xdff220e3, 0xf70f, 0x11d0, {0xb9, 0x17, 0x00, 0xa0, 0xc9, 0x22, 0x31, 0x96}};
constexpr GUID category_audio = {
    0x6994ad04, 0x93ef, 0x11d0, {0xa3, 0xcc, 0x00, 0xa0, 0xc9, 0x22, 0x31, 0x96}};

class fake_topology;

// One set call on a volume control, with its arguments as sent.
struct level_call {
  std::string method; // "SetLevel", "SetLevelUniform" or "SetLevelAllChannels"
  UINT channel = 0;   // SetLevel only
  std::vector<float> levels;
  bool operator==(const level_call& other) const {
    return method == other.method && channel == other.channel && levels == other.levels;
  }
};

struct registered_callback {
  IID iid;
  IControlChangeNotify* notify;
};

// A part of a topology: IPart, and IConnector or ISubUnit on the same object with one count,
// as on Windows. Its controls (Activate) are new objects each time that share this state.
// Holds no references to other doubles: the world owns them all.
class fake_part final : public IPart, public IConnector, public ISubUnit, public fake_object {
public:
  fake_part(fake_world& world, fake_topology& topology, PartType type, std::wstring name,
            UINT local_id);
  // Releases callbacks still registered: a test's callback object must outlive the world.
  ~fake_part() override;

  // IPart. GetName answers name_result without touching the out-value unless it is S_OK.
  std::wstring name;
  HRESULT name_result = S_OK;
  UINT local_id;
  // Empty: GetGlobalId makes one from the topology's device id and the local id.
  std::wstring global_id;
  PartType type;
  GUID subtype = GUID_NULL;
  // Data flow order: incoming are upstream parts, outgoing downstream ones, in link order.
  std::vector<fake_part*> incoming;
  std::vector<fake_part*> outgoing;

  // IConnector. gives_connector false: a connector part that refuses IConnector.
  ConnectorType connector_type = Unknown_Connector;
  DataFlow flow = In;
  bool gives_connector = true;
  fake_part* connected_to = nullptr;

  // Controls that Activate hands out; has_volume answers IAudioVolumeLevel and
  // IPerChannelDbLevel. Levels are stored as drivers store them: limited to the channel's
  // range and on its steps (counted from its minimum); a level between two steps goes to the
  // neighbour that `between_steps` names. Their count is the channel count.
  bool has_volume = false;
  bool has_mute = false;
  bool has_selector = false;
  float min_db = -96.0f;
  float max_db = 0.0f;
  float step_db = 0.5f;
  struct level_range {
    float min_db;
    float max_db;
    float step_db;
  };
  // Ranges of the first channels, where they differ from min_db..max_db by step_db.
  std::vector<level_range> channel_ranges;
  enum class rounding { lower, upper };
  rounding between_steps = rounding::lower;
  std::vector<float> levels;
  BOOL mute = FALSE;
  // The local id of the selected incoming part; SetSelection takes only those.
  UINT selection = 0;
  // Accepted set calls, oldest first.
  std::vector<level_call> levels_sent;
  std::vector<BOOL> mutes_sent;
  std::vector<UINT> selections_sent;
  // The last change of the levels, the mute or the selection through a set call.
  change_source source;
  // Further IIDs Activate answers, each time with a new fake_stub.
  std::vector<IID> offered;
  // Unregistering a callback keeps its reference (until release_kept or the part's end), as a
  // service still busy with a call would.
  bool keeps_unregistered_callbacks = false;

  fake_part& offers(REFIID iid);
  fake_part& range(float min, float max, float step);
  fake_part& channels(UINT count, float level_db);
  // The range of one channel, when it is not the part's.
  fake_part& channel_range(UINT channel, float min, float max, float step);
  level_range range_of(UINT channel) const;
  // What the part keeps when sent level_db for channel.
  float stored_level(UINT channel, float level_db) const;

  fake_topology& topology() const { return topology_; }
  const std::vector<registered_callback>& callbacks() const { return callbacks_; }
  // Unregistered callbacks still held (keeps_unregistered_callbacks).
  const std::vector<IControlChangeNotify*>& kept() const { return kept_; }
  // Releases the kept callbacks, oldest first; what each Release returned.
  std::vector<ULONG> release_kept();
  // Every interface pointer that Activate handed out and that is still there (a control goes
  // at its last release), oldest first, as the caller got it.
  const std::vector<void*>& activated() const { return activated_; }
  // A control made from the part comes into activated() and leaves it as it goes.
  void list_activated(void* control) { activated_.push_back(control); }
  void unlist_activated(void* control);
  // Calls OnNotify on every registered callback, as a control change would.
  void notify_all(DWORD process_id = 0, LPCGUID context = nullptr);
  std::wstring effective_global_id() const;
  std::string describe() const override;
  IPart* hand_out_part();
  IConnector* hand_out_connector();
  ISubUnit* hand_out_subunit();

  // IUnknown, one for all three interfaces; logged as IPart::QueryInterface.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
  ULONG STDMETHODCALLTYPE Release() override { return release_ref(); }

  HRESULT STDMETHODCALLTYPE GetName(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE GetLocalId(UINT* out) override;
  HRESULT STDMETHODCALLTYPE GetGlobalId(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE GetPartType(PartType* out) override;
  HRESULT STDMETHODCALLTYPE GetSubType(GUID* out) override;
  HRESULT STDMETHODCALLTYPE GetControlInterfaceCount(UINT* out) override;
  HRESULT STDMETHODCALLTYPE GetControlInterface(UINT index, IControlInterface** out) override;
  HRESULT STDMETHODCALLTYPE EnumPartsIncoming(IPartsList** out) override;
  HRESULT STDMETHODCALLTYPE EnumPartsOutgoing(IPartsList** out) override;
  HRESULT STDMETHODCALLTYPE GetTopologyObjects(IDeviceTopology** out) override;
  HRESULT STDMETHODCALLTYPE Activate(DWORD context, REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE RegisterControlChangeCallback(REFGUID iid,
                                                          IControlChangeNotify* notify) override;
  HRESULT STDMETHODCALLTYPE UnregisterControlChangeCallback(IControlChangeNotify* notify) override;

  HRESULT STDMETHODCALLTYPE GetType(ConnectorType* out) override;
  HRESULT STDMETHODCALLTYPE GetDataFlow(DataFlow* out) override;
  HRESULT STDMETHODCALLTYPE ConnectTo(IConnector* other) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE IsConnected(BOOL* out) override;
  HRESULT STDMETHODCALLTYPE GetConnectedTo(IConnector** out) override;
  HRESULT STDMETHODCALLTYPE GetConnectorIdConnectedTo(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE GetDeviceIdConnectedTo(LPWSTR* out) override;

private:
  HRESULT enum_parts(const char* name, const std::vector<fake_part*>& parts, IPartsList** out);

  fake_topology& topology_;
  std::vector<registered_callback> callbacks_;
  std::vector<IControlChangeNotify*> kept_;
  std::vector<void*> activated_;
};

// IDeviceTopology of one device (an endpoint or an adapter filter), and the maker of its parts.
// GetConnector and GetSubunit count the parts of each type in the order they were made.
class fake_topology final : public fake_com<IDeviceTopology> {
public:
  fake_topology(fake_world& world, std::wstring device_id);

  std::wstring device_id;
  // The endpoint whose own topology this is (topology_builder::attach), or null for an
  // adapter's. A connection into the topology of an endpoint that is not active cannot be
  // followed: GetConnectedTo fails toward it, as on Windows for an unplugged jack's endpoint.
  fake_device* device = nullptr;
  const std::vector<fake_part*>& parts() const { return parts_; }

  fake_part& connector(const wchar_t* name, UINT local_id, ConnectorType type, DataFlow flow);
  fake_part& subunit(const wchar_t* name, UINT local_id, const GUID& subtype);
  // KSNODETYPE_VOLUME with a volume control: 2 channels, -96..0 dB step 0.5, both at 0 dB.
  fake_part& volume(const wchar_t* name, UINT local_id);
  // KSNODETYPE_MUTE with a mute control, not muted.
  fake_part& mute(const wchar_t* name, UINT local_id);
  fake_part& sum(const wchar_t* name, UINT local_id);
  // KSNODETYPE_MUX with an input selector; the selection is set by the test.
  fake_part& selector(const wchar_t* name, UINT local_id);

  std::string describe() const override;

  HRESULT STDMETHODCALLTYPE GetConnectorCount(UINT* out) override;
  HRESULT STDMETHODCALLTYPE GetConnector(UINT index, IConnector** out) override;
  HRESULT STDMETHODCALLTYPE GetSubunitCount(UINT* out) override;
  HRESULT STDMETHODCALLTYPE GetSubunit(UINT index, ISubUnit** out) override;
  HRESULT STDMETHODCALLTYPE GetPartById(UINT id, IPart** out) override;
  HRESULT STDMETHODCALLTYPE GetDeviceId(LPWSTR* out) override;
  HRESULT STDMETHODCALLTYPE GetSignalPath(IPart* from, IPart* to, BOOL reject_mixed,
                                          IPartsList** out) override;

private:
  fake_part* nth(PartType type, UINT index) const;
  UINT count(PartType type) const;

  std::vector<fake_part*> parts_;
};

// Puts graphs together: topologies, connections between connectors, data-flow links, and the
// endpoint device that hands out its topology.
class topology_builder {
public:
  explicit topology_builder(fake_audio& audio) : audio_(audio) {}

  fake_topology& topology(std::wstring device_id);
  // Both ways, so IsConnected and GetConnectedTo answer from either end.
  void connect(fake_part& a, fake_part& b);
  // Data flows from -> to: appended to from.outgoing and to.incoming.
  void link(fake_part& from, fake_part& to);
  // A chain in data-flow order: flow(a, b, c) links a -> b and b -> c.
  template <class... More> void flow(fake_part& first, fake_part& second, More&... more) {
    link(first, second);
    if constexpr (sizeof...(more) > 0)
      flow(second, more...);
  }
  // Activate(IDeviceTopology) on the device then gives this topology, which belongs to it.
  void attach(fake_device& device, fake_topology& topology);

private:
  fake_audio& audio_;
};

// "Speakers (HD Audio)", the default playback device. Walk order, from the endpoint:
//   endpoint topology (device id = the device's), connector 0 "Endpoint" (Software_Fixed, In)
//   -- connected to --> adapter "Speakers" jack (Physical_External, Out): far flow Out, so the
//   walk follows INCOMING lists upstream:
//   Speakers <- Master Mute <- Master Volume <- Sum, whose incoming list is, in order:
//     (a) Wave Volume <- Wave Mute <- Wave Out (Physical_Internal, In), connected to the wave
//         topology's "Wave Pin" (Software_IO, Out), which has no links;
//     (b) Line Volume <- Line Mute <- Line In (Physical_External, In);
//     (c) CD Volume <- CD Mute <- CD In (Physical_External, In);
//     (d) Mic Volume <- Mic Mute <- Mic In (Physical_External, In);
//     each input jack connected to a pin of the inputs topology ("Line Pin", "CD Pin",
//     "Mic Pin": Software_IO, Out, no links), which closes its unit.
// Units: Speakers, (the wave unit without name), Line In, CD In, Mic In.
// Master volume -96..0 dB step 0.5; input volumes -46.5..12 dB step 1.5; all 2 channels at
// 0 dB, nothing muted. Jacks offer IKsJackDescription, volumes IAudioPeakMeter. The device has
// IAudioEndpointVolume (hardware volume and mute), IAudioEndpointVolumeEx and IAudioClient.
struct hd_audio_playback_parts {
  fake_device& device;
  fake_topology& endpoint;
  fake_topology& adapter;
  fake_topology& wave;
  fake_part& endpoint_connector;
  fake_part& speakers;
  fake_part& master_mute;
  fake_part& master_volume;
  fake_part& sum;
  fake_part& wave_volume;
  fake_part& wave_mute;
  fake_part& wave_out;
  fake_part& wave_pin;
  fake_part& line_volume;
  fake_part& line_mute;
  fake_part& line_in;
  fake_part& cd_volume;
  fake_part& cd_mute;
  fake_part& cd_in;
  fake_part& mic_volume;
  fake_part& mic_mute;
  fake_part& mic_in;
};
hd_audio_playback_parts hd_audio_playback(fake_audio& audio);

// "Microphone (HD Audio)", the default recording device. Walk order, from the endpoint:
//   endpoint topology, connector 0 "Endpoint" (Software_Fixed, Out) -- connected to --> adapter
//   "Mic In" jack (Physical_External, In): far flow In, so the walk follows OUTGOING lists
//   downstream:
//   Mic In -> Mic Boost (0..30 dB step 10) -> Capture Volume (-17.25..30 dB step 0.75)
//   -> Capture Mute -> Input Select (MUX; incoming [Capture Mute, Line Capture Volume],
//   selection Capture Mute) -> ADC (no controls) -> Capture Pin (Software_IO, Out), unconnected.
//   The selector's second input, reached only upstream from it: Line In (Physical_External, In)
//   -> Line Capture Volume -> Input Select.
// Volumes 2 channels at 0 dB and offer IAudioPeakMeter, jacks IKsJackDescription. The device
// has IAudioEndpointVolume (hardware volume and mute), IAudioEndpointVolumeEx and IAudioClient.
struct hd_audio_recording_parts {
  fake_device& device;
  fake_topology& endpoint;
  fake_topology& adapter;
  fake_part& endpoint_connector;
  fake_part& mic_in;
  fake_part& mic_boost;
  fake_part& capture_volume;
  fake_part& capture_mute;
  fake_part& input_select;
  fake_part& adc;
  fake_part& capture_pin;
  fake_part& line_in;
  fake_part& line_capture_volume;
};
hd_audio_recording_parts hd_audio_recording(fake_audio& audio);

} // namespace fakes
