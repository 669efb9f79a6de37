#include "front/commands/next_device.h"

#include "base/grow_list.h"
#include "base/texts.h"

#include <utility>

using zolib::mxr::zo_mxr;

std::unique_ptr<zo_mxr::zo_dev> find_next_device(zo_mxr& mixer, const next_selection& selection) {
  wide_text default_id;
  if (!mixer.read_default_id(selection.capture, default_id))
    return nullptr;

  grow_list<std::unique_ptr<zo_mxr::zo_dev>> devices;
  const uint32_t count = mixer.get_device_count();
  for (uint32_t index = 0; index < count; ++index) {
    std::unique_ptr<zo_mxr::zo_dev> device = mixer.get_device_by_index(index, nullptr);
    bool capture = false;
    // A device that cannot be read may be the default or the next one: any choice would be a
    // guess.
    if (!device || !device->read_flow(capture))
      return nullptr;
    if (capture == selection.capture)
      devices.add() = std::move(device);
  }

  grow_list<cycle_device> cycle;
  for (uint32_t i = 0; i < devices.size(); ++i)
    cycle.add() = {devices[i]->get_name(), devices[i]->get_id()};
  const size_t chosen =
      choose_next(devices.size() ? &cycle[0] : nullptr, devices.size(),
                  default_id.length() ? default_id.text() : nullptr, selection.list);
  if (chosen >= devices.size())
    return nullptr;
  return std::move(devices[static_cast<uint32_t>(chosen)]);
}
