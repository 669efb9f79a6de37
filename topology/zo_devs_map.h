#pragma once

#include "topology/zo_search.h"

namespace zolib::mxr {

// The device map body of one device, appended to a page as its topology is walked: a header
// line with the endpoint's interfaces, then one line per part reached, indented by depth.
class zo_mxr_ca::zo_devs_map : public zo_mxr_ca::zo_search {
public:
  zo_devs_map(zo_mxr_ca::zo_dev& device, wide_text& text);

private:
  class zo_search_cb;
};

// "IAudioEndpointVolume[VM],IAudioEndpointVolumeEx,IAudioClient,IDeviceTopology", naming only
// what the endpoint activates; the bracket shows the hardware support for volume and mute.
void append_device_interfaces(wide_text& text, IMMDevice* endpoint);
// How many control interfaces a part line can name.
constexpr uint32_t part_interface_count = 17;
// The short names of the part's control interfaces that activate, in the map's order, into
// names; how many there are. The names have static storage.
uint32_t part_interface_names(IPart* part, const wchar_t* (&names)[part_interface_count]);
// The part's control interfaces that activate, by their short names, separated by ",".
void append_part_interfaces(wide_text& text, IPart* part);
// "Conn-PhysInt", "Conn-PhysExt", "Conn-SoftIO", "Conn-SoftFix", "Conn-Network", or
// "Conn-Unkown" for any other type.
const wchar_t* connector_kind(ConnectorType type);
// "NODE-SUM", "NODE-MUX", "NODE-VOLUME", "NODE-MUTE", or the subtype as a bracketed GUID.
void append_node_type(wide_text& text, IPart* part);

} // namespace zolib::mxr
