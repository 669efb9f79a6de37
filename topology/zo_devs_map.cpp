#include "topology/zo_devs_map.h"

#include "base/fixed_text.h"
#include "topology/node_types.h"

#include <audioclient.h>

namespace zolib::mxr {

namespace {

// mingw-w64's headers lack IAudioMidrange.
constexpr IID iid_audio_midrange = {
    0x5E54B6D7, 0xB44B, 0x40D9, {0x9A, 0x9E, 0xE6, 0x91, 0xD9, 0xCE, 0x6E, 0xDF}};

template <class T> const IID& iid_of() {
  return __uuidof(T);
}
const IID& midrange_iid() {
  return iid_audio_midrange;
}

struct named_interface {
  const IID& (*iid)();
  const wchar_t* name;
};

constexpr named_interface part_interfaces[part_interface_count] = {
    {iid_of<IAudioVolumeLevel>, L"Volume"},
    {iid_of<IAudioMute>, L"Mute"},
    {iid_of<IAudioOutputSelector>, L"MuxOut"},
    {iid_of<IAudioInputSelector>, L"MuxIn"},
    {iid_of<IAudioAutoGainControl>, L"AutoGainControl"},
    {iid_of<IAudioBass>, L"Bass"},
    {iid_of<IAudioChannelConfig>, L"ChannelConfig"},
    {iid_of<IAudioLoudness>, L"Loudness"},
    {midrange_iid, L"Midrange"},
    {iid_of<IAudioPeakMeter>, L"PeakMeter"},
    {iid_of<IAudioTreble>, L"Treble"},
    {iid_of<IPerChannelDbLevel>, L"ParChDbLevel"},
    {iid_of<IDeviceSpecificProperty>, L"DeviceSpecificProperty"},
    {iid_of<IKsFormatSupport>, L"KsFormat"},
    {iid_of<IKsJackDescription>, L"KsJackDesc"},
    {iid_of<IAudioClient>, L"AudioClient"},
    {iid_of<IAudioCaptureClient>, L"CaptureClient"},
};

struct named_node {
  const GUID* subtype;
  const wchar_t* name;
};

constexpr named_node node_types[] = {
    {&node_type_sum, L"NODE-SUM"},
    {&node_type_mux, L"NODE-MUX"},
    {&node_type_volume, L"NODE-VOLUME"},
    {&node_type_mute, L"NODE-MUTE"},
};

// The separator before every name but the first.
class name_list {
public:
  explicit name_list(wide_text& text) : text(text) {}
  void add(const wchar_t* name) {
    if (!first)
      text.append(L",");
    text.append(name);
    first = false;
  }

private:
  wide_text& text;
  bool first = true;
};

bool endpoint_offers(IMMDevice* endpoint, REFIID iid) {
  zo_com_ptr<IUnknown> probe;
  return SUCCEEDED(endpoint->Activate(iid, CLSCTX_ALL, nullptr, probe.put_void())) && probe;
}

// Four blanks per level, cut at 252 (depth 62) so that the buffer of 256 units always holds
// them.
constexpr uint32_t max_indent_depth = 62;

// "[index]name(localid): ". A head that would not fit in 255 units gives up the end of the
// name, so that the index and the local id always show.
fixed_text<256> line_head(uint32_t index, const wchar_t* name, uint32_t local_id) {
  fixed_text<16> number;
  number.put_decimal(index);
  fixed_text<16> id;
  id.put(L'(').put_hex(local_id, 8, false).put(L"): ");
  fixed_text<256> head;
  const size_t fixed_units = 2 + number.length() + id.length();
  head.put(L'[').put(number.text()).put(L']');
  head.put_name(name, head.room() - fixed_units);
  head.put(id.text());
  return head;
}

} // namespace

void append_device_interfaces(wide_text& text, IMMDevice* endpoint) {
  name_list names(text);
  zo_com_ptr<IAudioEndpointVolume> volume;
  if (SUCCEEDED(endpoint->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                                   volume.put_void())) &&
      volume) {
    names.add(L"IAudioEndpointVolume");
    DWORD support = 0;
    if (SUCCEEDED(volume->QueryHardwareSupport(&support))) {
      text.append(support & ENDPOINT_HARDWARE_SUPPORT_VOLUME ? L"[V" : L"[-");
      text.append(support & ENDPOINT_HARDWARE_SUPPORT_MUTE ? L"M]" : L"-]");
    }
  }
  volume.reset();
  if (endpoint_offers(endpoint, __uuidof(IAudioEndpointVolumeEx)))
    names.add(L"IAudioEndpointVolumeEx");
  if (endpoint_offers(endpoint, __uuidof(IAudioClient)))
    names.add(L"IAudioClient");
  if (endpoint_offers(endpoint, __uuidof(IDeviceTopology)))
    names.add(L"IDeviceTopology");
}

const wchar_t* connector_kind(ConnectorType type) {
  switch (type) {
  case Physical_Internal:
    return L"Conn-PhysInt";
  case Physical_External:
    return L"Conn-PhysExt";
  case Software_IO:
    return L"Conn-SoftIO";
  case Software_Fixed:
    return L"Conn-SoftFix";
  case Network:
    return L"Conn-Network";
  default:
    return L"Conn-Unkown";
  }
}

uint32_t part_interface_names(IPart* part, const wchar_t* (&names)[part_interface_count]) {
  uint32_t count = 0;
  for (const named_interface& entry : part_interfaces)
    if (part_offers(part, entry.iid()))
      names[count++] = entry.name;
  return count;
}

void append_part_interfaces(wide_text& text, IPart* part) {
  const wchar_t* offered[part_interface_count];
  const uint32_t count = part_interface_names(part, offered);
  name_list names(text);
  for (uint32_t i = 0; i < count; ++i)
    names.add(offered[i]);
}

void append_node_type(wide_text& text, IPart* part) {
  // A subtype that cannot be read shows as the null GUID.
  const GUID subtype = subtype_of(part);
  for (const named_node& node : node_types) {
    if (IsEqualGUID(subtype, *node.subtype)) {
      text.append(node.name);
      return;
    }
  }
  fixed_text<64> guid;
  guid.put(L'<').put_hex(subtype.Data1, 8, true).put(L'-');
  guid.put_hex(subtype.Data2, 4, true).put(L'-').put_hex(subtype.Data3, 4, true).put(L'-');
  for (int i = 0; i < 8; ++i) {
    if (i == 2)
      guid.put(L'-');
    guid.put_hex(subtype.Data4[i], 2, true);
  }
  guid.put(L'>');
  text.append(guid.text());
}

class zo_mxr_ca::zo_devs_map::zo_search_cb : public zo_mxr_ca::zo_search::zo_search_cb {
public:
  zo_search_cb(zo_devs_map* owner, wide_text* text) : owner(owner), text(text) {}

  bool begin(IConnector*) override {
    EDataFlow flow = eCapture;
    if (!read_data_flow(owner->endpoint, flow))
      return false;
    text->append(flow == eCapture ? L"    <Recording Device>:" : L"    <Playback Device>:");
    append_device_interfaces(*text, owner->endpoint);
    text->append(L"\r\n");
    return true;
  }

  bool visit(IPart* part, uint32_t depth, uint32_t index) override {
    fixed_text<256> indent;
    indent.put_repeated(L' ', 4 * ((depth < max_indent_depth ? depth : max_indent_depth) + 1));
    text->append(indent.text());

    wide_text name;
    read_part_name(part, name);
    uint32_t local_id = 0;
    read_local_id(part, local_id);
    const wchar_t* shown = name.length() > 0 ? name.text() : L"UNKNOWN";
    text->append(line_head(index, shown, local_id).text());

    if (part_type_of(part) == Connector) {
      // A connector part without IConnector shows as an unknown connector.
      text->append(connector_kind(connector_type_of(part)));
    } else {
      text->append(L"Subunit");
    }
    text->append(L": ");
    append_part_interfaces(*text, part);
    text->append(L": ");
    append_node_type(*text, part);
    text->append(L"\r\n");
    return true;
  }

private:
  zo_devs_map* owner;
  wide_text* text;
};

zo_mxr_ca::zo_devs_map::zo_devs_map(zo_mxr_ca::zo_dev& device, wide_text& text)
    : zo_search(device.get_endpoint()) {
  zo_search_cb callback(this, &text);
  search(callback);
}

void zo_mxr_ca::zo_dev::append_map(wide_text& text) {
  zo_devs_map(*this, text);
}

} // namespace zolib::mxr
