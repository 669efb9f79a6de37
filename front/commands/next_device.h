#pragma once

#include "front/commands/device_cycle.h"
#include "mixer/zo_mxr.h"

#include <memory>

// The device that the selection chooses (choose_next) among the mixer's active devices of its
// flow, after the flow's default for the console role; null when the cycle has no device, or
// when the default or any device (its id, name or flow) cannot be read.
std::unique_ptr<zolib::mxr::zo_mxr::zo_dev> find_next_device(zolib::mxr::zo_mxr& mixer,
                                                             const next_selection& selection);
