#include "topology/zo_unit_list.h"

#include "mixer/zo_mxr_ca_ctl.h"
#include "topology/node_types.h"

#include <memory>

namespace zolib::mxr {

namespace {

// mingw-w64's header spells IPart::GetTopologyObject with a trailing s; the slot is the same.
HRESULT topology_object(IPart* part, IDeviceTopology** topology) {
#ifdef __MINGW32__
  return part->GetTopologyObjects(topology);
#else
  return part->GetTopologyObject(topology);
#endif
}

} // namespace

// Collects units during one walk: a unit starts at the adapter's jack or after a flush, and
// takes the first volume and mute parts met since.
class zo_mxr_ca::zo_unit_list::zo_search_cb : public zo_mxr_ca::zo_search::zo_search_cb {
public:
  explicit zo_search_cb(zo_unit_list* owner) : owner(owner) {}

  bool begin(IConnector*) override { return read_data_flow(owner->endpoint, flow); }

  bool visit(IPart* part, uint32_t depth, uint32_t index) override {
    if (depth == 0 && index == 0)
      return visit_first(part);

    if (pending.volume_id == 0 && part_offers(part, __uuidof(IAudioVolumeLevel)))
      read_local_id(part, pending.volume_id);
    if (pending.mute_id == 0 && part_offers(part, __uuidof(IAudioMute)))
      read_local_id(part, pending.mute_id);
    if (part_offers(part, __uuidof(IAudioInputSelector)))
      read_local_id(part, pending.selector_id);

    const PartType type = part_type_of(part);
    // A subtype that cannot be read is no summing node.
    const GUID subtype = subtype_of(part);

    if (flow == eCapture && pending.selector_id != 0) {
      flush_pending();
      return false;
    }
    if (type == Connector) {
      // A connector part without IConnector reads as an unknown connector.
      if (connector_type_of(part) != Physical_External) {
        flush_pending();
        return false;
      }
      if (!read_local_id(part, pending.name_id))
        return false;
    }
    if (IsEqualGUID(subtype, node_type_sum))
      flush_pending();
    return true;
  }

private:
  bool visit_first(IPart* part) {
    if (FAILED(topology_object(part, owner->topology.put())) || !owner->topology) {
      owner->topology.reset();
      return false;
    }
    return read_local_id(part, pending.name_id);
  }

  void flush_pending() {
    if (pending.volume_id != 0)
      owner->units.add() = pending;
    pending = unit_entry{};
  }

  zo_unit_list* owner;
  EDataFlow flow = eCapture;
  unit_entry pending{};
};

zo_mxr_ca::zo_unit_list::zo_unit_list(IMMDevice* endpoint) : zo_search(endpoint) {
  zo_search_cb callback(this);
  search(callback);
}

std::unique_ptr<zo_mxr::zo_units> zo_mxr_ca::zo_dev::get_units(uint32_t) {
  return std::make_unique<zo_mxr_ca::zo_units>(this);
}

zo_mxr_ca::zo_units::zo_units(zo_mxr_ca::zo_dev* device)
    : device(device), list(device->endpoint.get()) {}

uint32_t zo_mxr_ca::zo_units::get_count() {
  return list.count();
}

bool zo_mxr_ca::zo_units::is_whole() {
  return list.walked_whole();
}

std::unique_ptr<zo_mxr::zo_ctl> zo_mxr_ca::zo_units::get_control(uint32_t number) {
  if (number >= list.count())
    return nullptr;
  std::unique_ptr<zo_mxr_ca::zo_ctl> control(new zo_mxr_ca::zo_ctl(device));
  const unit_entry& unit = list.entry(number);
  IDeviceTopology* const topology = list.get_topology();
  // Id 0 means that the unit has no such part, though a topology may hold a part of that id.
  if (unit.name_id != 0) {
    if (const zo_com_ptr<IPart> name_part = part_by_id(topology, unit.name_id))
      read_part_name(name_part.get(), control->name);
  }
  if (unit.volume_id != 0)
    control->take_volume_part(topology, unit.volume_id, device->notify_window);
  if (unit.mute_id != 0)
    control->take_mute_part(topology, unit.mute_id, device->notify_window);
  if (!control->volume_level && !control->audio_mute)
    return nullptr;
  return control;
}

} // namespace zolib::mxr
