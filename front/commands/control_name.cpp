#include "front/commands/control_name.h"

#include "base/case_blind.h"

#include <memory>

std::unique_ptr<zolib::mxr::zo_mxr::zo_ctl> find_control_by_name(zolib::mxr::zo_mxr::zo_dev& device,
                                                                 uint32_t device_id,
                                                                 const wchar_t* prefix,
                                                                 uint32_t& number) {
  const uint32_t count = device.get_unit_count(device_id);
  for (uint32_t candidate = 0; candidate < count; ++candidate) {
    std::unique_ptr<zolib::mxr::zo_mxr::zo_ctl> control =
        device.get_control(zolib::mxr::select_number, device_id, candidate);
    if (control && begins_with_case_blind(control->get_name(), prefix)) {
      number = candidate;
      return control;
    }
  }
  return nullptr;
}
