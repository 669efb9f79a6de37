#include "lab_setup.h"

#include "fake_audio_policy_factory.h"

#include "lab.h"
#include "lab_roles.h"
#include "lab_meters.h"
#include "lab_programs.h"
#include "lab_sessions.h"

#include <audioclient.h>
#include <endpointvolume.h>

#include <cstdlib>
#include <stdexcept>

namespace lab {
namespace {

using fakes::fake_device;
using fakes::fake_part;
using fakes::fake_topology;
using nlohmann::json;

[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw std::runtime_error(where + ": " + what);
}

GUID guid_of(const std::string& where, const std::string& text) {
  GUID guid = GUID_NULL;
  const std::wstring wide = from_utf8(text);
  if (text.size() != 38 || FAILED(IIDFromString(wide.c_str(), &guid)))
    fail(where, "\"" + text + "\" is no GUID of the form {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}");
  return guid;
}

// Subtypes by name: the KSNODETYPE_* and KSCATEGORY_AUDIO GUIDs of real topologies.
struct named_guid {
  const char* name;
  const char* guid;
};
constexpr named_guid subtypes[] = {
    {"sum", "{DA441A60-C556-11D0-8A2B-00A0C9255AC1}"},
    {"mux", "{2CEAF780-C556-11D0-8A2B-00A0C9255AC1}"},
    {"volume", "{3A5ACC00-C557-11D0-8A2B-00A0C9255AC1}"},
    {"mute", "{02B223C0-C557-11D0-8A2B-00A0C9255AC1}"},
    {"adc", "{4D837FE0-C555-11D0-8A2B-00A0C9255AC1}"},
    {"dac", "{507AE360-C554-11D0-8A2B-00A0C9255AC1}"},
    {"supermix", "{E573ADC0-C555-11D0-8A2B-00A0C9255AC1}"},
    {"loudness", "{41887440-C558-11D0-8A2B-00A0C9255AC1}"},
    {"tone", "{7607E580-C557-11D0-8A2B-00A0C9255AC1}"},
    {"agc", "{E88C9BA0-C557-11D0-8A2B-00A0C9255AC1}"},
    {"peakmeter", "{A085651E-5F0D-4B36-A869-D195D6AB4B9E}"},
    {"speaker", "{DFF21CE1-F70F-11D0-B917-00A0C9223196}"},
    {"headphones", "{DFF21CE2-F70F-11D0-B917-00A0C9223196}"},
    {"microphone", "{DFF21BE1-F70F-11D0-B917-00A0C9223196}"},
    {"desktop_microphone", "{DFF21BE2-F70F-11D0-B917-00A0C9223196}"},
    {"headset", "{DFF21DE2-F70F-11D0-B917-00A0C9223196}"},
    {"analog_connector", "{DFF21FE1-F70F-11D0-B917-00A0C9223196}"},
    {"line_connector", "{DFF21FE3-F70F-11D0-B917-00A0C9223196}"},
    {"spdif_interface", "{DFF21FE5-F70F-11D0-B917-00A0C9223196}"},
    {"cd_player", "{DFF220E3-F70F-11D0-B917-00A0C9223196}"},
    {"audio", "{6994AD04-93EF-11D0-A3CC-00A0C9223196}"},
};

GUID subtype_of(const std::string& where, const std::string& text) {
  if (!text.empty() && text[0] == '{')
    return guid_of(where, text);
  for (const named_guid& entry : subtypes) {
    if (text == entry.name)
      return guid_of(where, entry.guid);
  }
  fail(where, "unknown subtype \"" + text + "\"");
}

// mingw-w64's headers lack IAudioMidrange and the IID of IAudioMeterInformation.
constexpr IID iid_audio_midrange = {
    0x5E54B6D7, 0xB44B, 0x40D9, {0x9A, 0x9E, 0xE6, 0x91, 0xD9, 0xCE, 0x6E, 0xDF}};
constexpr IID iid_audio_meter_information = {
    0xC02216F6, 0x8C67, 0x4B5B, {0x9D, 0x00, 0xD0, 0x08, 0xE7, 0x3E, 0x00, 0x64}};

struct named_iid {
  const char* name;
  IID iid;
};
const named_iid interfaces[] = {
    {"IAudioEndpointVolumeEx", __uuidof(IAudioEndpointVolumeEx)},
    {"IAudioMeterInformation", iid_audio_meter_information},
    {"IAudioClient", __uuidof(IAudioClient)},
    {"IAudioCaptureClient", __uuidof(IAudioCaptureClient)},
    {"IAudioOutputSelector", __uuidof(IAudioOutputSelector)},
    {"IAudioAutoGainControl", __uuidof(IAudioAutoGainControl)},
    {"IAudioBass", __uuidof(IAudioBass)},
    {"IAudioChannelConfig", __uuidof(IAudioChannelConfig)},
    {"IAudioLoudness", __uuidof(IAudioLoudness)},
    {"IAudioMidrange", iid_audio_midrange},
    {"IAudioPeakMeter", __uuidof(IAudioPeakMeter)},
    {"IAudioTreble", __uuidof(IAudioTreble)},
    {"IDeviceSpecificProperty", __uuidof(IDeviceSpecificProperty)},
    {"IKsFormatSupport", __uuidof(IKsFormatSupport)},
    {"IKsJackDescription", __uuidof(IKsJackDescription)},
};

// Interfaces that the lab's doubles implement: named by IID in "interfaces", they would be
// answered by an object without their methods, which faults at the first call.
struct implemented_iid {
  IID iid;
  const char* name;
  const char* given_by;
};
const implemented_iid device_implemented[] = {
    {__uuidof(IUnknown), "IUnknown", "every device"},
    {__uuidof(IAudioEndpointVolume), "IAudioEndpointVolume", "\"endpoint_volume\""},
    {__uuidof(IDeviceTopology), "IDeviceTopology", "\"topology\""},
    {__uuidof(IAudioSessionManager), "IAudioSessionManager", "the \"sessions\" section"},
    {__uuidof(IAudioSessionManager2), "IAudioSessionManager2", "the \"sessions\" section"},
};
const implemented_iid part_implemented[] = {
    {__uuidof(IUnknown), "IUnknown", "every part"},
    {__uuidof(IPart), "IPart", "every part"},
    {__uuidof(IConnector), "IConnector", "the kind \"connector\""},
    {__uuidof(ISubUnit), "ISubUnit", "every kind but \"connector\""},
    {__uuidof(IAudioVolumeLevel), "IAudioVolumeLevel", "the kind \"volume\""},
    {__uuidof(IPerChannelDbLevel), "IPerChannelDbLevel", "the kind \"volume\""},
    {__uuidof(IAudioMute), "IAudioMute", "the kind \"mute\""},
    {__uuidof(IAudioInputSelector), "IAudioInputSelector", "the kind \"selector\""},
};

IID iid_of(const std::string& where, const std::string& name) {
  if (!name.empty() && name[0] == '{')
    return guid_of(where, name);
  for (const named_iid& entry : interfaces) {
    if (name == entry.name)
      return entry.iid;
  }
  fail(where, "unknown interface \"" + name + "\"");
}

// Reading typed members with a message that says where.
const json& member(const std::string& where, const json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end())
    fail(where, std::string("\"") + name + "\" is missing");
  return *found;
}

std::string text_of(const std::string& where, const json& value) {
  if (!value.is_string())
    fail(where, "a text is expected");
  return value.get<std::string>();
}

double number_of(const std::string& where, const json& value) {
  if (!value.is_number())
    fail(where, "a number is expected");
  return value.get<double>();
}

bool flag_of(const std::string& where, const json& value) {
  if (!value.is_boolean())
    fail(where, "true or false is expected");
  return value.get<bool>();
}

template <class T>
T optional(const json& object, const char* name, T fallback,
           T (*read)(const std::string&, const json&), const std::string& where) {
  const auto found = object.find(name);
  return found == object.end() ? fallback : read(where + "." + name, *found);
}

// Keys not in known are typing errors: they would be ignored silently otherwise.
void only_keys(const std::string& where, const json& object,
               std::initializer_list<const char*> known) {
  if (!object.is_object())
    fail(where, "an object is expected");
  for (const auto& entry : object.items()) {
    bool listed = false;
    for (const char* key : known)
      listed = listed || entry.key() == key;
    if (!listed)
      fail(where, "unknown key \"" + entry.key() + "\"");
  }
}

const json& list_of(const std::string& where, const json& value) {
  if (!value.is_array())
    fail(where, "a list is expected");
  return value;
}

// A local id: a number, or a text in decimal or 0x hex.
UINT local_id_of(const std::string& where, const json& value) {
  if (value.is_number_unsigned())
    return value.get<UINT>();
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    char* end = nullptr;
    const unsigned long id = std::strtoul(text.c_str(), &end, 0);
    if (!text.empty() && end && *end == '\0')
      return static_cast<UINT>(id);
  }
  fail(where, "a local id (a number, or a text such as \"0x00010000\") is expected");
}

struct named_value {
  const char* name;
  int value;
};

int choice_of(const std::string& where, const json& value,
              std::initializer_list<named_value> choices) {
  const std::string text = text_of(where, value);
  std::string listed;
  for (const named_value& choice : choices) {
    if (text == choice.name)
      return choice.value;
    listed += std::string(listed.empty() ? "" : ", ") + "\"" + choice.name + "\"";
  }
  fail(where, "\"" + text + "\" is none of " + listed);
}

template <std::size_t n>
void offer_interfaces(const std::string& where, const json& object, std::vector<IID>& offered,
                      const implemented_iid (&implemented)[n]) {
  const auto found = object.find("interfaces");
  if (found == object.end())
    return;
  const std::string at = where + ".interfaces";
  for (const json& name : list_of(at, *found)) {
    const std::string text = text_of(at, name);
    const IID iid = iid_of(at, text);
    for (const implemented_iid& own : implemented) {
      if (IsEqualIID(iid, own.iid))
        fail(at, "\"" + text + "\" is " + own.name + ", which the lab implements: " + own.given_by +
                     " gives it");
    }
    offered.push_back(iid);
  }
}

// ---- topologies

// Connections name parts of topologies that may come later in the file: kept until all exist.
struct pending_connection {
  std::string where;
  fake_part* from;
  std::string to;
};

enum part_kind { connector, volume, mute, sum, selector, plain };

// A part's kinds: one name, or a list of the control kinds one part has at once (a USB
// Feature Unit is a volume and a mute).
struct part_kinds {
  part_kind first = plain;
  bool volume = false;
  bool mute = false;
  bool selector = false;
  bool has(part_kind kind) const {
    return kind == first || (kind == part_kind::volume && volume) ||
           (kind == part_kind::mute && mute) || (kind == part_kind::selector && selector);
  }
};

part_kinds kinds_of(const std::string& where, const json& value) {
  const auto one = [&where](const json& name) {
    return static_cast<part_kind>(choice_of(where, name,
                                            {{"connector", connector},
                                             {"volume", volume},
                                             {"mute", mute},
                                             {"sum", sum},
                                             {"selector", selector},
                                             {"subunit", plain}}));
  };
  part_kinds kinds;
  if (!value.is_array()) {
    kinds.first = one(value);
    return kinds;
  }
  if (value.empty())
    fail(where, "one kind or more is expected");
  for (std::size_t i = 0; i < value.size(); ++i) {
    const part_kind kind = one(value[i]);
    if (kind != volume && kind != mute && kind != selector)
      fail(where, "a part of several kinds takes only \"volume\", \"mute\" and \"selector\"");
    if (kinds.has(kind) && i != 0)
      fail(where, "\"" + value[i].get<std::string>() + "\" is given twice");
    if (i == 0)
      kinds.first = kind;
    kinds.volume = kinds.volume || kind == volume;
    kinds.mute = kinds.mute || kind == mute;
    kinds.selector = kinds.selector || kind == selector;
  }
  return kinds;
}

// The part of its first kind, which gives its subtype, with the controls of its other kinds.
fake_part& make_part(const std::string& where, fake_topology& topology, const json& entry,
                     const std::wstring& name, UINT id, const part_kinds& kinds) {
  fake_part* part = nullptr;
  switch (kinds.first) {
  case connector: {
    const auto type =
        static_cast<ConnectorType>(choice_of(where + ".type", member(where, entry, "type"),
                                             {{"physical_external", Physical_External},
                                              {"physical_internal", Physical_Internal},
                                              {"software_io", Software_IO},
                                              {"software_fixed", Software_Fixed},
                                              {"network", Network},
                                              {"unknown", Unknown_Connector}}));
    const auto flow = static_cast<DataFlow>(
        choice_of(where + ".flow", member(where, entry, "flow"), {{"in", In}, {"out", Out}}));
    part = &topology.connector(name.c_str(), id, type, flow);
    break;
  }
  case volume:
    part = &topology.volume(name.c_str(), id);
    part->range(-96.0f, 0.0f, 0.75f);
    break;
  case mute:
    part = &topology.mute(name.c_str(), id);
    break;
  case sum:
    part = &topology.sum(name.c_str(), id);
    break;
  case selector:
    part = &topology.selector(name.c_str(), id);
    break;
  case plain:
    part = &topology.subunit(name.c_str(), id, GUID_NULL);
    break;
  }
  if (kinds.volume && !part->has_volume) {
    part->has_volume = true;
    part->range(-96.0f, 0.0f, 0.75f);
  }
  part->has_mute = part->has_mute || kinds.mute;
  part->has_selector = part->has_selector || kinds.selector;
  return *part;
}

// A key that belongs to another kind of part is an error, not ignored.
void check_kind_keys(const std::string& where, const json& entry, const part_kinds& kinds) {
  for (const char* key : {"channels", "level", "levels", "range", "ranges"}) {
    if (entry.contains(key) && !kinds.has(volume))
      fail(where + "." + key, "only a volume part has it");
  }
  for (const char* key : {"type", "flow", "connection"}) {
    if (entry.contains(key) && !kinds.has(connector))
      fail(where + "." + key, "only a connector has it");
  }
  if (entry.contains("mute") && !kinds.has(mute))
    fail(where + ".mute", "only a mute part has it");
  if (entry.contains("selection") && !kinds.has(selector))
    fail(where + ".selection", "only a selector has it");
}

// [min dB, max dB, step dB], checked.
fakes::fake_part::level_range range_of(const std::string& where, const json& value) {
  const json& range = list_of(where, value);
  if (range.size() != 3)
    fail(where, "[min dB, max dB, step dB] is expected");
  const double min = number_of(where, range[0]);
  const double max = number_of(where, range[1]);
  const double step = number_of(where, range[2]);
  if (!(min < max) || !(step > 0))
    fail(where, "min must lie below max, and the step above 0");
  return fakes::fake_part::level_range{static_cast<float>(min), static_cast<float>(max),
                                       static_cast<float>(step)};
}

// A volume part's range, channels and levels: one range for all or one for each channel, and
// either a channel count with one level or a level for each channel.
void load_levels(const std::string& where, fake_part& part, const json& entry) {
  if (entry.contains("range")) {
    if (entry.contains("ranges"))
      fail(where + ".ranges", "give either \"range\" or \"ranges\"");
    const fakes::fake_part::level_range range = range_of(where + ".range", entry["range"]);
    part.range(range.min_db, range.max_db, range.step_db);
  }
  const double channels = optional<double>(entry, "channels", 2, number_of, where);
  if (channels < 1 || channels > 32 || channels != static_cast<UINT>(channels))
    fail(where + ".channels", "a count of 1 to 32 is expected");
  const double level = optional<double>(entry, "level", 0, number_of, where);
  part.channels(static_cast<UINT>(channels), static_cast<float>(level));
  if (entry.contains("levels")) {
    if (entry.contains("level") || entry.contains("channels"))
      fail(where + ".levels", "give either \"levels\" or \"channels\" and \"level\"");
    const json& levels = list_of(where + ".levels", entry["levels"]);
    if (levels.empty() || levels.size() > 32)
      fail(where + ".levels", "1 to 32 levels are expected");
    part.levels.clear();
    for (const json& one : levels)
      part.levels.push_back(static_cast<float>(number_of(where + ".levels", one)));
  }
  if (entry.contains("ranges")) {
    const json& ranges = list_of(where + ".ranges", entry["ranges"]);
    if (ranges.size() != part.levels.size())
      fail(where + ".ranges", "one range for each of the " + std::to_string(part.levels.size()) +
                                  " channels is expected");
    for (std::size_t c = 0; c < ranges.size(); ++c) {
      const fakes::fake_part::level_range range =
          range_of(where + ".ranges[" + std::to_string(c) + "]", ranges[c]);
      part.channel_range(static_cast<UINT>(c), range.min_db, range.max_db, range.step_db);
    }
  }
}

void load_part(const std::string& where, fake_topology& topology, const json& entry) {
  only_keys(where, entry,
            {"name", "id", "kind", "subtype", "interfaces", "type", "flow", "connection",
             "channels", "level", "levels", "range", "ranges", "mute", "selection"});
  const std::string name = optional<std::string>(entry, "name", "", text_of, where);
  const UINT id = local_id_of(where + ".id", member(where, entry, "id"));
  const part_kinds kinds = kinds_of(where + ".kind", member(where, entry, "kind"));
  fake_part& part = make_part(where, topology, entry, from_utf8(name), id, kinds);
  if (entry.contains("subtype"))
    part.subtype = subtype_of(where + ".subtype", text_of(where + ".subtype", entry["subtype"]));
  offer_interfaces(where, entry, part.offered, part_implemented);
  check_kind_keys(where, entry, kinds);
  if (kinds.has(volume))
    load_levels(where, part, entry);
  if (kinds.has(mute))
    part.mute = optional<bool>(entry, "mute", false, flag_of, where) ? TRUE : FALSE;
}

fake_part* part_in(const fake_topology& topology, const std::string& name_or_id) {
  for (fake_part* part : topology.parts()) {
    if (utf8(part->name) == name_or_id)
      return part;
  }
  char* end = nullptr;
  const unsigned long id = std::strtoul(name_or_id.c_str(), &end, 0);
  if (name_or_id.empty() || !end || *end != '\0')
    return nullptr;
  for (fake_part* part : topology.parts()) {
    if (part->local_id == id)
      return part;
  }
  return nullptr;
}

void load_topologies(lab& lab, const json& section) {
  std::vector<pending_connection> connections;
  std::vector<std::pair<std::string, const json*>> selections;
  fakes::topology_builder builder(lab.audio);
  const json& list = list_of("topologies", section);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const json& entry = list[i];
    std::string where = "topologies[" + std::to_string(i) + "]";
    only_keys(where, entry, {"name", "device_id", "parts", "links"});
    const std::string name = text_of(where + ".name", member(where, entry, "name"));
    if (name.empty() || name.find('/') != std::string::npos)
      fail(where + ".name", "a name without \"/\" is expected");
    if (lab.topology_named(name))
      fail(where + ".name", "a second topology named \"" + name + "\"");
    where = "topology \"" + name + "\"";
    // An endpoint's topology without a device id takes the device's id when the device names it.
    const std::string device_id = optional<std::string>(entry, "device_id", "", text_of, where);
    fake_topology& topology = builder.topology(from_utf8(device_id));
    lab.add_topology(name, topology);

    const json& parts = list_of(where + ".parts", member(where, entry, "parts"));
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const std::string part_where = where + ".parts[" + std::to_string(p) + "]";
      load_part(part_where, topology, parts[p]);
      fake_part* made = topology.parts().back();
      for (const fake_part* other : topology.parts()) {
        if (other != made && other->local_id == made->local_id)
          fail(part_where + ".id", "a second part with local id " + std::to_string(made->local_id));
      }
      if (parts[p].contains("connection"))
        connections.push_back(
            {part_where, made, text_of(part_where + ".connection", parts[p]["connection"])});
      if (parts[p].contains("selection"))
        selections.emplace_back(name + "/" + std::to_string(made->local_id), &parts[p]);
    }

    if (entry.contains("links")) {
      const json& links = list_of(where + ".links", entry["links"]);
      for (std::size_t l = 0; l < links.size(); ++l) {
        const std::string link_where = where + ".links[" + std::to_string(l) + "]";
        const json& chain = list_of(link_where, links[l]);
        if (chain.size() < 2)
          fail(link_where, "a chain of at least two parts is expected");
        fake_part* previous = nullptr;
        for (const json& step : chain) {
          const std::string step_name = step.is_number_unsigned() ? std::to_string(step.get<UINT>())
                                                                  : text_of(link_where, step);
          fake_part* part = part_in(topology, step_name);
          if (!part)
            fail(link_where, "no part \"" + step_name + "\" in this topology");
          if (previous)
            builder.link(*previous, *part);
          previous = part;
        }
      }
    }
  }

  for (const pending_connection& connection : connections) {
    fake_part* to = lab.part_named(connection.to);
    if (!to)
      fail(connection.where + ".connection", "no part \"" + connection.to + "\"");
    if (to->type != Connector)
      fail(connection.where + ".connection", "\"" + connection.to + "\" is no connector");
    if ((to->connected_to && to->connected_to != connection.from) ||
        (connection.from->connected_to && connection.from->connected_to != to))
      fail(connection.where + ".connection", "a connector connects to one other connector only");
    builder.connect(*connection.from, *to);
  }
  // A selection names one of the selector's inputs, known once the links are.
  for (const auto& selection : selections) {
    fake_part* selector = lab.part_named(selection.first);
    const std::string where = "part \"" + selection.first + "\".selection";
    const json& value = (*selection.second)["selection"];
    const std::string wanted =
        value.is_number_unsigned() ? std::to_string(value.get<UINT>()) : text_of(where, value);
    fake_part* input = part_in(selector->topology(), wanted);
    bool is_input = false;
    for (const fake_part* incoming : selector->incoming)
      is_input = is_input || incoming == input;
    if (!input || !is_input)
      fail(where, "\"" + wanted + "\" is not an input of the selector");
    selector->selection = input->local_id;
  }
  // A selector without a selection takes its first input.
  for (fake_topology* topology : lab.all_topologies()) {
    for (fake_part* part : topology->parts()) {
      if (part->has_selector && part->selection == 0 && !part->incoming.empty())
        part->selection = part->incoming.front()->local_id;
    }
  }
}

// ---- devices

void load_devices(lab& lab, const json& section) {
  const json& list = list_of("devices", section);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const json& entry = list[i];
    std::string where = "devices[" + std::to_string(i) + "]";
    only_keys(where, entry,
              {"id", "name", "flow", "state", "default", "level", "mute", "channels",
               "hardware_support", "range", "interfaces", "endpoint_volume", "topology", "peak"});
    const std::string name = text_of(where + ".name", member(where, entry, "name"));
    where = "device \"" + name + "\"";
    const auto flow =
        static_cast<EDataFlow>(choice_of(where + ".flow", member(where, entry, "flow"),
                                         {{"render", eRender}, {"capture", eCapture}}));
    fake_device& device = lab.audio.add_device(from_utf8(name).c_str(), flow);
    if (entry.contains("id")) {
      device.id = from_utf8(text_of(where + ".id", entry["id"]));
      if (device.id.empty())
        fail(where + ".id", "an id must not be empty");
    }
    for (const fake_device* other : lab.audio.devices()) {
      if (other != &device && other->id == device.id)
        fail(where + ".id", "a second device with id \"" + utf8(device.id) + "\"");
    }
    if (entry.contains("state"))
      device.state = static_cast<DWORD>(choice_of(where + ".state", entry["state"],
                                                  {{"active", DEVICE_STATE_ACTIVE},
                                                   {"disabled", DEVICE_STATE_DISABLED},
                                                   {"not_present", DEVICE_STATE_NOTPRESENT},
                                                   {"unplugged", DEVICE_STATE_UNPLUGGED}}));
    if (entry.contains("default")) {
      const json& roles = entry["default"];
      if (roles.is_boolean()) {
        if (roles.get<bool>())
          lab.audio.set_default(flow, &device);
      } else {
        for (const json& role : list_of(where + ".default", roles))
          lab.audio.set_default(
              flow,
              static_cast<ERole>(choice_of(where + ".default", role,
                                           {{role_names[eConsole], eConsole},
                                            {role_names[eMultimedia], eMultimedia},
                                            {role_names[eCommunications], eCommunications}})),
              &device);
      }
    }
    const double level = optional<double>(entry, "level", 1.0, number_of, where);
    if (!(level >= 0.0 && level <= 1.0))
      fail(where + ".level", "a scalar from 0 to 1 is expected");
    device.level = static_cast<float>(level);
    device.mute = optional<bool>(entry, "mute", false, flag_of, where) ? TRUE : FALSE;
    const double channels = optional<double>(entry, "channels", 2, number_of, where);
    if (channels < 1 || channels > 32 || channels != static_cast<UINT>(channels))
      fail(where + ".channels", "a count of 1 to 32 is expected");
    device.channels = static_cast<UINT>(channels);
    if (entry.contains("hardware_support")) {
      device.hardware_support = 0;
      for (const json& bit : list_of(where + ".hardware_support", entry["hardware_support"]))
        device.hardware_support |=
            static_cast<DWORD>(choice_of(where + ".hardware_support", bit,
                                         {{"volume", ENDPOINT_HARDWARE_SUPPORT_VOLUME},
                                          {"mute", ENDPOINT_HARDWARE_SUPPORT_MUTE},
                                          {"meter", ENDPOINT_HARDWARE_SUPPORT_METER}}));
    }
    if (entry.contains("range")) {
      const json& range = list_of(where + ".range", entry["range"]);
      if (range.size() != 3)
        fail(where + ".range", "[min dB, max dB, step dB] is expected");
      device.min_db = static_cast<float>(number_of(where + ".range", range[0]));
      device.max_db = static_cast<float>(number_of(where + ".range", range[1]));
      device.step_db = static_cast<float>(number_of(where + ".range", range[2]));
      if (!(device.min_db < device.max_db) || !(device.step_db > 0))
        fail(where + ".range", "min must lie below max, and the step above 0");
    }
    offer_interfaces(where, entry, device.offered, device_implemented);
    device.has_endpoint_volume = optional<bool>(entry, "endpoint_volume", true, flag_of, where);
    if (entry.contains("topology")) {
      const std::string topology_name = text_of(where + ".topology", entry["topology"]);
      fake_topology* topology = lab.topology_named(topology_name);
      if (!topology)
        fail(where + ".topology", "no topology \"" + topology_name + "\"");
      if (topology->device_id.empty())
        topology->device_id = device.id;
      fakes::topology_builder(lab.audio).attach(device, *topology);
    }
    lab.add_device(name, device);
    const double peak = optional<double>(entry, "peak", 0.0, number_of, where);
    if (!(peak >= 0.0 && peak <= 1.0))
      fail(where + ".peak", "a scalar from 0 to 1 is expected");
    attach_meter(lab, device, static_cast<float>(peak));
  }
  // A topology that no device names and that has no device id gets one of its own.
  for (fake_topology* topology : lab.all_topologies()) {
    if (topology->device_id.empty())
      topology->device_id = L"{2}.\\\\?\\lab#" + from_utf8(lab.name_of(*topology));
  }
}

} // namespace

void load_faults(lab& lab, const json& section) {
  const json& list = list_of("faults", section);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const json& entry = list[i];
    const std::string where = "faults[" + std::to_string(i) + "]";
    only_keys(where, entry, {"object", "method", "after", "calls"});
    const std::string object = text_of(where + ".object", member(where, entry, "object"));
    const std::string method = text_of(where + ".method", member(where, entry, "method"));
    const auto count_of = [&](const char* key, double fallback) {
      const double count = optional<double>(entry, key, fallback, number_of, where);
      if (count < 0 || count != static_cast<std::size_t>(count))
        fail(where + "." + key, "a count of calls (0 or more) is expected");
      return static_cast<std::size_t>(count);
    };
    const std::size_t after = count_of("after", 0);
    const std::size_t calls =
        entry.contains("calls") ? count_of("calls", 0) : fakes::fault_set::every_call;
    if (object == "*") {
      lab.audio.world.fail(method.c_str(), after, calls);
    } else if (object == "enumerator") {
      lab.enumerator_faults.push_back({method, after, calls});
    } else if (fake_part* part = lab.part_named(object)) {
      part->fail(method.c_str(), after, calls);
    } else if (fake_device* device = lab.device_named(object)) {
      device->fail(method.c_str(), after, calls);
    } else if (fake_topology* topology = lab.topology_named(object)) {
      topology->fail(method.c_str(), after, calls);
    } else {
      fail(where + ".object", "no object \"" + object +
                                  "\" (\"*\", \"enumerator\", a device's name or id, a "
                                  "topology's name, or TOPOLOGY/PART)");
    }
  }
}

namespace {

// How the service matches the id that GetDevice is given: exactly, or loosely as a service may.
void load_id_matching(lab& lab, const json& section) {
  using match = fakes::fake_audio::id_match;
  lab.audio.id_matching =
      static_cast<match>(choice_of("id_matching", section,
                                   {{"exact", static_cast<int>(match::exact)},
                                    {"ignoring_case", static_cast<int>(match::ignoring_case)},
                                    {"by_prefix", static_cast<int>(match::by_prefix)}}));
}

// The interface ids that the audio policy factory answers, as one Windows build answers only
// its own.
void load_own_device_factory_ids(lab& lab, const json& section) {
  const json& list = list_of("own_device_factory_ids", section);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string where = "own_device_factory_ids[" + std::to_string(i) + "]";
    lab.own_devices->factory_ids.push_back(guid_of(where, text_of(where, list[i])));
  }
}

// Programs that lab_program.exe plays: the lab only checks them, since each names a device.
void load_programs(lab& lab, const json& section) {
  for (const lab_program_entry& program : read_programs(section))
    if (!lab.device_named(program.device))
      fail("program \"" + program.name + "\".device", "no device \"" + program.device + "\"");
}

// In order: devices name topologies, sessions and programs name devices, faults name both.
constexpr setup_section sections[] = {
    {"topologies", load_topologies},
    {"devices", load_devices},
    {"sessions", load_sessions},
    {"programs", load_programs},
    {"faults", load_faults},
    {"id_matching", load_id_matching},
    {"own_device_factory_ids", load_own_device_factory_ids},
};

} // namespace

void load_setup(lab& lab, const json& setup) {
  if (!setup.is_object())
    fail("setup", "a JSON object is expected");
  for (const auto& entry : setup.items()) {
    bool known = entry.key() == "description";
    for (const setup_section& section : sections)
      known = known || entry.key() == section.name;
    if (!known)
      fail("setup", "unknown section \"" + entry.key() + "\"");
  }
  for (const setup_section& section : sections) {
    const auto found = setup.find(section.name);
    if (found != setup.end())
      section.load(lab, *found);
  }
}

} // namespace lab
