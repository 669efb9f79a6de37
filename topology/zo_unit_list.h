#pragma once

#include "base/grow_list.h"
#include "topology/zo_search.h"

namespace zolib::mxr {

// One numbered control: local ids of topology parts, 0 where the unit has no such part.
struct unit_entry {
  uint32_t name_id;
  uint32_t volume_id;
  uint32_t mute_id;
  uint32_t selector_id;
};

// The units of a device's topology in walk order; a unit's position is its control number.
// Built completely by its constructor, and built anew whenever it is needed.
class zo_mxr_ca::zo_unit_list : public zo_mxr_ca::zo_search {
public:
  explicit zo_unit_list(IMMDevice* endpoint);

  uint32_t count() const { return units.size(); }
  const unit_entry& entry(uint32_t number) const { return units[number]; }
  // The adapter's topology, in which every id of the list is valid; null for an empty walk.
  IDeviceTopology* get_topology() const { return topology.get(); }

private:
  class zo_search_cb;

  zo_com_ptr<IDeviceTopology> topology;
  grow_list<unit_entry> units;
};

// The numbered controls of a device from one unit list; its controls hold their own parts and
// may outlive it, not the device.
class zo_mxr_ca::zo_units : public zo_mxr::zo_units {
public:
  explicit zo_units(zo_mxr_ca::zo_dev* device);

  uint32_t get_count() override;
  std::unique_ptr<zo_mxr::zo_ctl> get_control(uint32_t number) override;
  bool is_whole() override;

private:
  zo_mxr_ca::zo_dev* device;
  zo_unit_list list;
};

} // namespace zolib::mxr
