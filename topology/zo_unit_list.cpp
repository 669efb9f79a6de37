#include "topology/zo_unit_list.h"

#include "topology/node_types.h"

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

} // namespace zolib::mxr
