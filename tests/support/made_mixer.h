#pragma once

// A Core Audio mixer over the doubles that makes each enumerator it needs through them, as the
// product's makes the system's: its session thread makes its own there.

#include "fake_core_audio.h"
#include "mixer/zo_mxr_ca.h"

#include <memory>

inline std::unique_ptr<zolib::mxr::zo_mxr_ca> mixer_making_enumerators(fakes::fake_audio& audio) {
  return std::make_unique<zolib::mxr::zo_mxr_ca>(
      [](void* context) { return static_cast<fakes::fake_audio*>(context)->new_enumerator(); },
      &audio);
}
