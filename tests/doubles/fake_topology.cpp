#include "fake_topology.h"

#include "tests/support/test_text.h"

#include <audioclient.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>

namespace fakes {
namespace {

const HRESULT not_found = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);

class fake_parts_list final : public fake_com<IPartsList> {
public:
  fake_parts_list(fake_world& world, std::vector<fake_part*> parts, std::string owner)
      : fake_com(world, "IPartsList"), parts_(std::move(parts)), owner_(std::move(owner)) {}

  std::string describe() const override { return fake_object::describe() + " of " + owner_; }

  HRESULT STDMETHODCALLTYPE GetCount(UINT* out) override {
    return answer_read(begin_call("IPartsList::GetCount", out), out,
                       static_cast<UINT>(parts_.size()));
  }
  HRESULT STDMETHODCALLTYPE GetPart(UINT index, IPart** out) override {
    if (const HRESULT refused = begin_call("IPartsList::GetPart", out))
      return refused;
    if (index >= parts_.size())
      return E_INVALIDARG;
    *out = parts_[index]->hand_out_part();
    return S_OK;
  }

private:
  std::vector<fake_part*> parts_;
  std::string owner_;
};

// Base of the controls: a fault set on the part fails the method on every control made from it.
template <class Interface> class fake_control : public fake_com<Interface> {
public:
  // Listed in the part's activated() while it lives.
  fake_control(fake_world& world, const char* kind, fake_part& part)
      : fake_com<Interface>(world, kind, &part), part_(part) {
    part_.list_activated(static_cast<Interface*>(this));
  }
  ~fake_control() override { part_.unlist_activated(static_cast<Interface*>(this)); }

  std::string describe() const override {
    return fake_object::describe() + " of " + part_.describe();
  }

protected:
  // After a set call changed the part's state: keeps where it came from and tells the world,
  // and the callbacks where the world tells its own changes.
  void changed_by(LPCGUID context) {
    part_.source = change_source::of_call(context);
    this->world().changed(part_);
    if (this->world().tells_own_changes) {
      const change_source told = part_.source;
      part_.notify_all(told.sender, told.context_pointer());
    }
  }

  fake_part& part_;
};

// IAudioVolumeLevel, answering as IPerChannelDbLevel too; logged as IAudioVolumeLevel::*.
class fake_volume_level final : public fake_control<IAudioVolumeLevel> {
public:
  fake_volume_level(fake_world& world, fake_part& part)
      : fake_control(world, "IAudioVolumeLevel", part) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out && IsEqualIID(iid, __uuidof(IPerChannelDbLevel))) {
      *out = hand_out();
      return S_OK;
    }
    return fake_control::QueryInterface(iid, out);
  }

  HRESULT STDMETHODCALLTYPE GetChannelCount(UINT* out) override {
    if (const HRESULT refused = begin_call("IAudioVolumeLevel::GetChannelCount", out))
      return refused;
    *out = channel_count();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLevelRange(UINT channel, float* min_db, float* max_db,
                                          float* step_db) override {
    if (const HRESULT refused =
            begin_call("IAudioVolumeLevel::GetLevelRange", min_db, max_db, step_db))
      return refused;
    if (channel >= channel_count())
      return E_INVALIDARG;
    const fake_part::level_range range = part_.range_of(channel);
    *min_db = range.min_db;
    *max_db = range.max_db;
    *step_db = range.step_db;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLevel(UINT channel, float* out) override {
    if (const HRESULT refused = begin_call("IAudioVolumeLevel::GetLevel", out))
      return refused;
    if (channel >= channel_count())
      return E_INVALIDARG;
    *out = part_.levels[channel];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetLevel(UINT channel, float level_db, LPCGUID context) override {
    if (const HRESULT refused = begin_call("IAudioVolumeLevel::SetLevel"))
      return refused;
    if (channel >= channel_count())
      return E_INVALIDARG;
    part_.levels[channel] = part_.stored_level(channel, level_db);
    if (world().keeps_calls)
      part_.levels_sent.push_back({"SetLevel", channel, {level_db}});
    changed_by(context);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetLevelUniform(float level_db, LPCGUID context) override {
    if (const HRESULT refused = begin_call("IAudioVolumeLevel::SetLevelUniform"))
      return refused;
    for (UINT channel = 0; channel < channel_count(); ++channel)
      part_.levels[channel] = part_.stored_level(channel, level_db);
    if (world().keeps_calls)
      part_.levels_sent.push_back({"SetLevelUniform", 0, {level_db}});
    changed_by(context);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetLevelAllChannels(float* levels_db, ULONG count,
                                                LPCGUID context) override {
    if (const HRESULT refused = begin_call("IAudioVolumeLevel::SetLevelAllChannels", levels_db))
      return refused;
    if (count != channel_count())
      return E_INVALIDARG;
    for (UINT channel = 0; channel < count; ++channel)
      part_.levels[channel] = part_.stored_level(channel, levels_db[channel]);
    if (world().keeps_calls)
      part_.levels_sent.push_back({"SetLevelAllChannels", 0, {levels_db, levels_db + count}});
    changed_by(context);
    return S_OK;
  }

private:
  UINT channel_count() const { return static_cast<UINT>(part_.levels.size()); }
};

class fake_mute final : public fake_control<IAudioMute> {
public:
  fake_mute(fake_world& world, fake_part& part) : fake_control(world, "IAudioMute", part) {}

  HRESULT STDMETHODCALLTYPE SetMute(BOOL mute, LPCGUID context) override {
    if (const HRESULT refused = begin_call("IAudioMute::SetMute"))
      return refused;
    part_.mute = mute;
    if (world().keeps_calls)
      part_.mutes_sent.push_back(mute);
    changed_by(context);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMute(BOOL* out) override {
    return answer_read(begin_call("IAudioMute::GetMute", out), out, part_.mute);
  }
};

class fake_input_selector final : public fake_control<IAudioInputSelector> {
public:
  fake_input_selector(fake_world& world, fake_part& part)
      : fake_control(world, "IAudioInputSelector", part) {}

  HRESULT STDMETHODCALLTYPE GetSelection(UINT* out) override {
    if (const HRESULT refused = begin_call("IAudioInputSelector::GetSelection", out))
      return refused;
    *out = part_.selection;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSelection(UINT id, LPCGUID context) override {
    if (const HRESULT refused = begin_call("IAudioInputSelector::SetSelection"))
      return refused;
    // Only an input of the selector can be selected, as with a real MUX node.
    bool known = std::any_of(part_.incoming.begin(), part_.incoming.end(),
                             [id](const fake_part* input) { return input->local_id == id; });
    if (!known)
      return E_INVALIDARG;
    part_.selection = id;
    if (world().keeps_calls)
      part_.selections_sent.push_back(id);
    changed_by(context);
    return S_OK;
  }
};

} // namespace

// ---- fake_part

fake_part::fake_part(fake_world& world, fake_topology& topology, PartType type, std::wstring name,
                     UINT local_id)
    : fake_object(world, "IPart"), name(std::move(name)), local_id(local_id), type(type),
      topology_(topology) {}

fake_part::~fake_part() {
  for (const registered_callback& callback : callbacks_)
    callback.notify->Release();
  release_kept();
}

std::vector<ULONG> fake_part::release_kept() {
  std::vector<ULONG> counts;
  for (IControlChangeNotify* callback : kept_)
    counts.push_back(callback->Release());
  kept_.clear();
  return counts;
}

fake_part& fake_part::offers(REFIID iid) {
  offered.push_back(iid);
  return *this;
}

fake_part& fake_part::range(float min, float max, float step) {
  min_db = min;
  max_db = max;
  step_db = step;
  return *this;
}

fake_part& fake_part::channels(UINT count, float level_db) {
  levels.assign(count, level_db);
  return *this;
}

fake_part& fake_part::channel_range(UINT channel, float min, float max, float step) {
  if (channel_ranges.size() <= channel) {
    const level_range own = {min_db, max_db, step_db};
    channel_ranges.resize(channel + 1, own);
  }
  channel_ranges[channel] = {min, max, step};
  return *this;
}

fake_part::level_range fake_part::range_of(UINT channel) const {
  if (channel < channel_ranges.size())
    return channel_ranges[channel];
  return {min_db, max_db, step_db};
}

float fake_part::stored_level(UINT channel, float level_db) const {
  const level_range range = range_of(channel);
  double level = level_db;
  // The ends are kept too, even a maximum that lies off the steps.
  if (level <= range.min_db)
    return range.min_db;
  if (level >= range.max_db)
    return range.max_db;
  if (range.step_db > 0.0f && range.max_db > range.min_db) {
    // Steps from the minimum; a level within a ten-thousandth of a step is on it. Drivers
    // keep levels in fixed point, so a float a hair off a step still names that step.
    const double steps = (level - range.min_db) / range.step_db;
    double k = std::floor(steps + 0.5);
    if (std::fabs(steps - k) > 0.0001)
      k = between_steps == rounding::lower ? std::floor(steps) : std::ceil(steps);
    level = range.min_db + k * range.step_db;
  }
  if (level < range.min_db)
    level = range.min_db;
  if (level > range.max_db)
    level = range.max_db;
  return static_cast<float>(level);
}

void fake_part::notify_all(DWORD process_id, LPCGUID context) {
  // A copy: a callback may unregister itself while it is called.
  std::vector<registered_callback> now = callbacks_;
  for (const registered_callback& callback : now)
    callback.notify->OnNotify(process_id, context);
}

std::wstring fake_part::effective_global_id() const {
  if (!global_id.empty())
    return global_id;
  wchar_t id[16];
  std::swprintf(id, 16, L"%08x", local_id);
  return topology_.device_id + L"/" + id;
}

std::string fake_part::describe() const {
  char id[16];
  std::snprintf(id, sizeof id, "0x%x", local_id);
  return fake_object::describe() + " \"" + utf8(name) + "\" " + id;
}

IPart* fake_part::hand_out_part() {
  add_ref();
  return static_cast<IPart*>(this);
}

IConnector* fake_part::hand_out_connector() {
  add_ref();
  return static_cast<IConnector*>(this);
}

ISubUnit* fake_part::hand_out_subunit() {
  add_ref();
  return static_cast<ISubUnit*>(this);
}

HRESULT fake_part::QueryInterface(REFIID iid, void** out) {
  if (const HRESULT refused = begin_call("IPart::QueryInterface", out))
    return refused;
  // IUnknown through IPart always, so that identity compares equal from any interface.
  if (IsEqualIID(iid, __uuidof(IUnknown))) {
    *out = static_cast<IUnknown*>(hand_out_part());
    return S_OK;
  }
  if (IsEqualIID(iid, __uuidof(IPart))) {
    *out = hand_out_part();
    return S_OK;
  }
  if (IsEqualIID(iid, __uuidof(IConnector)) && type == Connector && gives_connector) {
    *out = hand_out_connector();
    return S_OK;
  }
  if (IsEqualIID(iid, __uuidof(ISubUnit)) && type == Subunit) {
    *out = hand_out_subunit();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT fake_part::GetName(LPWSTR* out) {
  if (const HRESULT refused = begin_call("IPart::GetName", out))
    return refused;
  if (name_result != S_OK)
    return name_result;
  return give_co_task_copy(name, out);
}

HRESULT fake_part::GetLocalId(UINT* out) {
  if (const HRESULT refused = begin_call("IPart::GetLocalId", out))
    return refused;
  *out = local_id;
  return S_OK;
}

HRESULT fake_part::GetGlobalId(LPWSTR* out) {
  if (const HRESULT refused = begin_call("IPart::GetGlobalId", out))
    return refused;
  return give_co_task_copy(effective_global_id(), out);
}

HRESULT fake_part::GetPartType(PartType* out) {
  return answer_read(begin_call("IPart::GetPartType", out), out, type);
}

HRESULT fake_part::GetSubType(GUID* out) {
  return answer_read(begin_call("IPart::GetSubType", out), out, subtype);
}

HRESULT fake_part::GetControlInterfaceCount(UINT*) {
  if (const HRESULT refused = begin_call("IPart::GetControlInterfaceCount"))
    return refused;
  return E_NOTIMPL;
}

HRESULT fake_part::GetControlInterface(UINT, IControlInterface**) {
  if (const HRESULT refused = begin_call("IPart::GetControlInterface"))
    return refused;
  return E_NOTIMPL;
}

void fake_part::unlist_activated(void* control) {
  const auto found = std::find(activated_.begin(), activated_.end(), control);
  if (found != activated_.end())
    activated_.erase(found);
}

HRESULT fake_part::enum_parts(const char* name, const std::vector<fake_part*>& parts,
                              IPartsList** out) {
  if (const HRESULT refused = begin_call(name, out))
    return refused;
  *out = world().make_freed<fake_parts_list>(parts, describe()).hand_out();
  return S_OK;
}

HRESULT fake_part::EnumPartsIncoming(IPartsList** out) {
  return enum_parts("IPart::EnumPartsIncoming", incoming, out);
}

HRESULT fake_part::EnumPartsOutgoing(IPartsList** out) {
  return enum_parts("IPart::EnumPartsOutgoing", outgoing, out);
}

HRESULT fake_part::GetTopologyObjects(IDeviceTopology** out) {
  if (const HRESULT refused = begin_call("IPart::GetTopologyObjects", out))
    return refused;
  *out = topology_.hand_out();
  return S_OK;
}

HRESULT fake_part::Activate(DWORD, REFIID iid, void** out) {
  if (const HRESULT refused = begin_call("IPart::Activate", out))
    return refused;
  void* given = nullptr;
  if (has_volume && (IsEqualIID(iid, __uuidof(IAudioVolumeLevel)) ||
                     IsEqualIID(iid, __uuidof(IPerChannelDbLevel))))
    given = world().make_freed<fake_volume_level>(*this).hand_out();
  else if (has_mute && IsEqualIID(iid, __uuidof(IAudioMute)))
    given = world().make_freed<fake_mute>(*this).hand_out();
  else if (has_selector && IsEqualIID(iid, __uuidof(IAudioInputSelector)))
    given = world().make_freed<fake_input_selector>(*this).hand_out();
  else if (offered_in(offered, iid))
    given = world().make_freed<fake_stub>(iid, describe(), &activated_).hand_out();
  if (!given)
    return E_NOINTERFACE;
  *out = given;
  return S_OK;
}

HRESULT fake_part::RegisterControlChangeCallback(REFGUID iid, IControlChangeNotify* notify) {
  if (const HRESULT refused = begin_call("IPart::RegisterControlChangeCallback", notify))
    return refused;
  notify->AddRef();
  callbacks_.push_back({iid, notify});
  return S_OK;
}

HRESULT fake_part::UnregisterControlChangeCallback(IControlChangeNotify* notify) {
  if (const HRESULT refused = begin_call("IPart::UnregisterControlChangeCallback", notify))
    return refused;
  auto found =
      std::find_if(callbacks_.begin(), callbacks_.end(),
                   [notify](const registered_callback& one) { return one.notify == notify; });
  if (found == callbacks_.end())
    return E_INVALIDARG;
  callbacks_.erase(found);
  if (keeps_unregistered_callbacks)
    kept_.push_back(notify);
  else
    notify->Release();
  return S_OK;
}

HRESULT fake_part::GetType(ConnectorType* out) {
  return answer_read(begin_call("IConnector::GetType", out), out, connector_type);
}

HRESULT fake_part::GetDataFlow(DataFlow* out) {
  return answer_read(begin_call("IConnector::GetDataFlow", out), out, flow);
}

HRESULT fake_part::ConnectTo(IConnector*) {
  if (const HRESULT refused = begin_call("IConnector::ConnectTo"))
    return refused;
  return E_NOTIMPL;
}

HRESULT fake_part::Disconnect() {
  if (const HRESULT refused = begin_call("IConnector::Disconnect"))
    return refused;
  return E_NOTIMPL;
}

HRESULT fake_part::IsConnected(BOOL* out) {
  const BOOL connected = connected_to ? TRUE : FALSE;
  return answer_read(begin_call("IConnector::IsConnected", out), out, connected);
}

HRESULT fake_part::GetConnectedTo(IConnector** out) {
  if (const HRESULT refused = begin_call("IConnector::GetConnectedTo", out))
    return refused;
  if (!connected_to)
    return not_found;
  const fake_device* far_device = connected_to->topology().device;
  if (far_device && far_device->state != DEVICE_STATE_ACTIVE)
    return not_found;
  *out = connected_to->hand_out_connector();
  return S_OK;
}

HRESULT fake_part::GetConnectorIdConnectedTo(LPWSTR* out) {
  if (const HRESULT refused = begin_call("IConnector::GetConnectorIdConnectedTo", out))
    return refused;
  if (!connected_to)
    return not_found;
  return give_co_task_copy(connected_to->effective_global_id(), out);
}

HRESULT fake_part::GetDeviceIdConnectedTo(LPWSTR* out) {
  if (const HRESULT refused = begin_call("IConnector::GetDeviceIdConnectedTo", out))
    return refused;
  if (!connected_to)
    return not_found;
  return give_co_task_copy(connected_to->topology().device_id, out);
}

// ---- fake_topology

fake_topology::fake_topology(fake_world& world, std::wstring device_id)
    : fake_com(world, "IDeviceTopology"), device_id(std::move(device_id)) {}

fake_part& fake_topology::connector(const wchar_t* name, UINT local_id, ConnectorType type,
                                    DataFlow flow) {
  fake_part& part = world().make<fake_part>(*this, Connector, name ? name : L"", local_id);
  part.connector_type = type;
  part.flow = flow;
  parts_.push_back(&part);
  return part;
}

fake_part& fake_topology::subunit(const wchar_t* name, UINT local_id, const GUID& subtype) {
  fake_part& part = world().make<fake_part>(*this, Subunit, name ? name : L"", local_id);
  part.subtype = subtype;
  parts_.push_back(&part);
  return part;
}

fake_part& fake_topology::volume(const wchar_t* name, UINT local_id) {
  fake_part& part = subunit(name, local_id, node_volume);
  part.has_volume = true;
  part.range(-96.0f, 0.0f, 0.5f).channels(2, 0.0f);
  return part;
}

fake_part& fake_topology::mute(const wchar_t* name, UINT local_id) {
  fake_part& part = subunit(name, local_id, node_mute);
  part.has_mute = true;
  return part;
}

fake_part& fake_topology::sum(const wchar_t* name, UINT local_id) {
  return subunit(name, local_id, node_sum);
}

fake_part& fake_topology::selector(const wchar_t* name, UINT local_id) {
  fake_part& part = subunit(name, local_id, node_mux);
  part.has_selector = true;
  return part;
}

std::string fake_topology::describe() const {
  return fake_object::describe() + " \"" + utf8(device_id) + "\"";
}

fake_part* fake_topology::nth(PartType type, UINT index) const {
  for (fake_part* part : parts_) {
    if (part->type == type && index-- == 0)
      return part;
  }
  return nullptr;
}

UINT fake_topology::count(PartType type) const {
  return static_cast<UINT>(std::count_if(
      parts_.begin(), parts_.end(), [type](const fake_part* part) { return part->type == type; }));
}

HRESULT fake_topology::GetConnectorCount(UINT* out) {
  if (const HRESULT refused = begin_call("IDeviceTopology::GetConnectorCount", out))
    return refused;
  *out = count(Connector);
  return S_OK;
}

HRESULT fake_topology::GetConnector(UINT index, IConnector** out) {
  if (const HRESULT refused = begin_call("IDeviceTopology::GetConnector", out))
    return refused;
  fake_part* part = nth(Connector, index);
  if (!part)
    return E_INVALIDARG;
  *out = part->hand_out_connector();
  return S_OK;
}

HRESULT fake_topology::GetSubunitCount(UINT* out) {
  if (const HRESULT refused = begin_call("IDeviceTopology::GetSubunitCount", out))
    return refused;
  *out = count(Subunit);
  return S_OK;
}

HRESULT fake_topology::GetSubunit(UINT index, ISubUnit** out) {
  if (const HRESULT refused = begin_call("IDeviceTopology::GetSubunit", out))
    return refused;
  fake_part* part = nth(Subunit, index);
  if (!part)
    return E_INVALIDARG;
  *out = part->hand_out_subunit();
  return S_OK;
}

HRESULT fake_topology::GetPartById(UINT id, IPart** out) {
  if (const HRESULT refused = begin_call("IDeviceTopology::GetPartById", out))
    return refused;
  for (fake_part* part : parts_) {
    if (part->local_id == id) {
      *out = part->hand_out_part();
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

HRESULT fake_topology::GetDeviceId(LPWSTR* out) {
  if (const HRESULT refused = begin_call("IDeviceTopology::GetDeviceId", out))
    return refused;
  return give_co_task_copy(device_id, out);
}

HRESULT fake_topology::GetSignalPath(IPart*, IPart*, BOOL, IPartsList**) {
  if (const HRESULT refused = begin_call("IDeviceTopology::GetSignalPath"))
    return refused;
  return E_NOTIMPL;
}

// ---- topology_builder

fake_topology& topology_builder::topology(std::wstring device_id) {
  return audio_.world.make<fake_topology>(std::move(device_id));
}

void topology_builder::connect(fake_part& a, fake_part& b) {
  a.connected_to = &b;
  b.connected_to = &a;
}

void topology_builder::link(fake_part& from, fake_part& to) {
  from.outgoing.push_back(&to);
  to.incoming.push_back(&from);
}

void topology_builder::attach(fake_device& device, fake_topology& topology) {
  device.topology = &topology;
  topology.device = &device;
}

// ---- fixtures

namespace {

// Filter ids shaped like those of an HD-audio codec's topology and wave filters.
const wchar_t codec_prefix[] =
    L"{2}.\\\\?\\hdaudio#func_01&ven_10ec&dev_0892&subsys_10438445&rev_1003#4&2a1b3c4d&0&0001#"
    L"{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\";

void endpoint_interfaces(fake_device& device) {
  device.hardware_support = ENDPOINT_HARDWARE_SUPPORT_VOLUME | ENDPOINT_HARDWARE_SUPPORT_MUTE;
  device.offers(__uuidof(IAudioEndpointVolumeEx));
  device.offers(__uuidof(IAudioClient));
}

fake_part& jack(fake_topology& topology, const wchar_t* name, UINT id, DataFlow flow,
                const GUID& subtype) {
  fake_part& part = topology.connector(name, id, Physical_External, flow);
  part.subtype = subtype;
  return part.offers(__uuidof(IKsJackDescription));
}

fake_part& input_volume(fake_topology& topology, const wchar_t* name, UINT id) {
  return topology.volume(name, id).range(-46.5f, 12.0f, 1.5f).offers(__uuidof(IAudioPeakMeter));
}

} // namespace

hd_audio_playback_parts hd_audio_playback(fake_audio& audio) {
  topology_builder g(audio);
  fake_device& device = audio.add_device(L"Speakers (HD Audio)", eRender);
  endpoint_interfaces(device);
  audio.set_default(eRender, &device);

  fake_topology& endpoint = g.topology(device.id);
  fake_topology& adapter = g.topology(std::wstring(codec_prefix) + L"espeakertopo");
  fake_topology& wave = g.topology(std::wstring(codec_prefix) + L"espeakerwave");

  fake_part& c0 = endpoint.connector(L"Endpoint", 0x00010000, Software_Fixed, In);
  c0.subtype = node_speaker;

  fake_part& speakers = jack(adapter, L"Speakers", 0x00010000, Out, node_speaker);
  fake_part& wave_out = adapter.connector(L"Wave Out", 0x00010001, Physical_Internal, In);
  wave_out.subtype = category_audio;
  fake_part& line_in = jack(adapter, L"Line In", 0x00010002, In, node_line_connector);
  fake_part& cd_in = jack(adapter, L"CD In", 0x00010003, In, node_cd_player);
  fake_part& mic_in = jack(adapter, L"Mic In", 0x00010004, In, node_microphone);

  fake_part& master_mute = adapter.mute(L"Master Mute", 1);
  fake_part& master_volume = adapter.volume(L"Master Volume", 2).offers(__uuidof(IAudioPeakMeter));
  fake_part& sum = adapter.sum(L"Sum", 3);
  fake_part& wave_volume = input_volume(adapter, L"Wave", 4);
  fake_part& wave_mute = adapter.mute(L"Wave Mute", 5);
  fake_part& line_volume = input_volume(adapter, L"Line Volume", 6);
  fake_part& line_mute = adapter.mute(L"Line Mute", 7);
  fake_part& cd_volume = input_volume(adapter, L"CD Volume", 8);
  fake_part& cd_mute = adapter.mute(L"CD Mute", 9);
  fake_part& mic_volume = input_volume(adapter, L"Mic Volume", 10);
  fake_part& mic_mute = adapter.mute(L"Mic Mute", 11);

  fake_part& wave_pin = wave.connector(L"Wave Pin", 0x00010000, Software_IO, Out);
  wave_pin.subtype = category_audio;

  // The input jacks lead on to the capture side, whose pins close their units.
  fake_topology& inputs = g.topology(std::wstring(codec_prefix) + L"einputs");
  fake_part& line_pin = inputs.connector(L"Line Pin", 0x00010000, Software_IO, Out);
  fake_part& cd_pin = inputs.connector(L"CD Pin", 0x00010001, Software_IO, Out);
  fake_part& mic_pin = inputs.connector(L"Mic Pin", 0x00010002, Software_IO, Out);
  for (fake_part* pin : {&line_pin, &cd_pin, &mic_pin})
    pin->subtype = category_audio;

  g.connect(c0, speakers);
  g.connect(wave_out, wave_pin);
  g.connect(line_in, line_pin);
  g.connect(cd_in, cd_pin);
  g.connect(mic_in, mic_pin);
  g.flow(sum, master_volume, master_mute, speakers);
  g.flow(wave_out, wave_mute, wave_volume, sum);
  g.flow(line_in, line_mute, line_volume, sum);
  g.flow(cd_in, cd_mute, cd_volume, sum);
  g.flow(mic_in, mic_mute, mic_volume, sum);
  g.attach(device, endpoint);

  return {device,      endpoint,      adapter,   wave,        c0,        speakers,
          master_mute, master_volume, sum,       wave_volume, wave_mute, wave_out,
          wave_pin,    line_volume,   line_mute, line_in,     cd_volume, cd_mute,
          cd_in,       mic_volume,    mic_mute,  mic_in};
}

hd_audio_recording_parts hd_audio_recording(fake_audio& audio) {
  topology_builder g(audio);
  fake_device& device = audio.add_device(L"Microphone (HD Audio)", eCapture);
  endpoint_interfaces(device);
  audio.set_default(eCapture, &device);

  fake_topology& endpoint = g.topology(device.id);
  fake_topology& adapter = g.topology(std::wstring(codec_prefix) + L"emictopo");

  fake_part& c0 = endpoint.connector(L"Endpoint", 0x00010000, Software_Fixed, Out);
  c0.subtype = node_microphone;

  fake_part& mic_in = jack(adapter, L"Mic In", 0x00010000, In, node_microphone);
  fake_part& line_in = jack(adapter, L"Line In", 0x00010001, In, node_line_connector);
  fake_part& capture_pin = adapter.connector(L"Capture Pin", 0x00010002, Software_IO, Out);
  capture_pin.subtype = category_audio;

  fake_part& mic_boost =
      adapter.volume(L"Mic Boost", 1).range(0.0f, 30.0f, 10.0f).offers(__uuidof(IAudioPeakMeter));
  fake_part& capture_volume = adapter.volume(L"Capture Volume", 2)
                                  .range(-17.25f, 30.0f, 0.75f)
                                  .offers(__uuidof(IAudioPeakMeter));
  fake_part& capture_mute = adapter.mute(L"Capture Mute", 3);
  fake_part& input_select = adapter.selector(L"Input Select", 4);
  fake_part& adc = adapter.subunit(L"ADC", 5, node_adc);
  fake_part& line_capture_volume = adapter.volume(L"Line Capture Volume", 6)
                                       .range(-17.25f, 30.0f, 0.75f)
                                       .offers(__uuidof(IAudioPeakMeter));

  g.connect(c0, mic_in);
  g.flow(mic_in, mic_boost, capture_volume, capture_mute, input_select, adc, capture_pin);
  g.flow(line_in, line_capture_volume, input_select);
  input_select.selection = capture_mute.local_id;
  g.attach(device, endpoint);

  return {
      device,       endpoint,     adapter, c0,          mic_in,  mic_boost,          capture_volume,
      capture_mute, input_select, adc,     capture_pin, line_in, line_capture_volume};
}

} // namespace fakes
