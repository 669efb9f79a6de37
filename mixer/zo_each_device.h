#pragma once

#include "mixer/zo_mxr.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace zolib::mxr {

// Hands each device of the mixer's count that opens to visit, in index order; visit takes it
// as std::unique_ptr<zo_mxr::zo_dev> and may keep it. count is get_device_count() as the caller
// read it, so that what it asks between the count and the first device comes in that order.
// True when the audio services were reached: a device opened, or none was counted and the
// services can list devices. Devices counted of which none opens are no machine without
// devices.
template <class Visit> bool for_each_device(zo_mxr& mixer, uint32_t count, Visit&& visit) {
  bool opened = false;
  for (uint32_t index = 0; index < count; ++index) {
    std::unique_ptr<zo_mxr::zo_dev> device(mixer.get_device_by_index(index, nullptr));
    if (!device)
      continue;
    opened = true;
    visit(std::move(device));
  }
  return opened || (count == 0 && mixer.can_list_devices());
}

} // namespace zolib::mxr
