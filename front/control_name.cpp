#include "front/control_name.h"

#include <cwchar>
#include <memory>

bool begins_with_case_blind(const wchar_t* name, const wchar_t* prefix) {
  const size_t wanted = std::wcslen(prefix);
  if (wanted == 0)
    return true;
  if (std::wcslen(name) < wanted || wanted > 0x7FFFFFFF)
    return false;
  const int n = static_cast<int>(wanted);
  return CompareStringOrdinal(name, n, prefix, n, TRUE) == CSTR_EQUAL;
}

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
