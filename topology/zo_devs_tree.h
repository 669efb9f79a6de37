#pragma once

#include "mixer/report_snapshot.h"
#include "topology/zo_search.h"

namespace zolib::mxr {

// The parts of a device's topology as the device map shows them, as data for the report: one
// item per part reached, in walk order with its depth.
class zo_mxr_ca::zo_devs_tree : public zo_mxr_ca::zo_search {
public:
  zo_devs_tree(zo_mxr_ca::zo_dev& device, grow_list<report_part>& parts);

private:
  class zo_search_cb;
};

} // namespace zolib::mxr
