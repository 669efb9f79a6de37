#pragma once

#include "mixer/zo_mxr.h"

#include <cstdint>
#include <memory>

// The first numbered control of device, in number order, whose name begins with prefix letter
// case aside; its number goes to number. Null, with number untouched, when none does. Numbers
// follow the topology walk and move when a jack comes or goes; a name stays.
std::unique_ptr<zolib::mxr::zo_mxr::zo_ctl> find_control_by_name(zolib::mxr::zo_mxr::zo_dev& device,
                                                                 uint32_t device_id,
                                                                 const wchar_t* prefix,
                                                                 uint32_t& number);
