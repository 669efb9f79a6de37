#include "front/commands/control_name.h"

#include "base/case_blind.h"

#include <memory>

std::unique_ptr<zolib::mxr::zo_mxr::zo_ctl> find_control_by_name(zolib::mxr::zo_mxr::zo_dev& device,
                                                                 uint32_t device_id,
                                                                 const wchar_t* prefix,
                                                                 uint32_t& number) {
  // One look at the topology for every candidate.
  const std::unique_ptr<zolib::mxr::zo_mxr::zo_units> units = device.get_units(device_id);
  const uint32_t count = units ? units->get_count() : 0;
  for (uint32_t candidate = 0; candidate < count; ++candidate) {
    std::unique_ptr<zolib::mxr::zo_mxr::zo_ctl> control = units->get_control(candidate);
    if (control && begins_with_case_blind(control->get_name(), prefix)) {
      number = candidate;
      return control;
    }
  }
  return nullptr;
}
