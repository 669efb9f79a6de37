#include "topology/zo_devs_tree.h"

#include "topology/zo_devs_map.h"

namespace zolib::mxr {

class zo_mxr_ca::zo_devs_tree::zo_search_cb : public zo_mxr_ca::zo_search::zo_search_cb {
public:
  zo_search_cb(zo_devs_tree* owner, grow_list<report_part>* parts) : owner(owner), parts(parts) {}

  // Like the map, which shows no part of an endpoint without a data flow.
  bool begin(IConnector*) override {
    EDataFlow flow = eCapture;
    return read_data_flow(owner->endpoint, flow);
  }

  bool visit(IPart* part, uint32_t depth, uint32_t) override {
    report_part& item = parts->add();
    item.depth = depth;
    read_part_name(part, item.name);
    read_local_id(part, item.local_id);

    item.connector = part_type_of(part) == Connector;
    if (item.connector)
      item.type.assign(connector_kind(connector_type_of(part)));
    else
      append_node_type(item.type, part);

    const wchar_t* offered[part_interface_count];
    const uint32_t count = part_interface_names(part, offered);
    for (uint32_t i = 0; i < count; ++i)
      item.interfaces.add() = offered[i];
    return true;
  }

private:
  zo_devs_tree* owner;
  grow_list<report_part>* parts;
};

zo_mxr_ca::zo_devs_tree::zo_devs_tree(zo_mxr_ca::zo_dev& device, grow_list<report_part>& parts)
    : zo_search(device.get_endpoint()) {
  zo_search_cb callback(this, &parts);
  search(callback);
}

void zo_mxr_ca::zo_dev::take_topology(grow_list<report_part>& parts) {
  zo_devs_tree(*this, parts);
}

} // namespace zolib::mxr
