#pragma once

#include "fake_core_audio.h"

// Machines whose audio service lists its endpoints, with or without devices, and machines
// whose service cannot list them at all: what the device pages and the report tell apart.
struct reach_case {
  const char* what;
  const char* failing; // the platform call that fails, or null
  bool devices;
  bool listed; // whether the endpoints can be listed

  void build(fakes::fake_audio& audio) const {
    if (devices)
      audio.add_device(L"Speakers", eRender);
    if (failing)
      audio.world.fail(failing);
  }
};

inline const reach_case reach_cases[] = {
    {"no devices", nullptr, false, true},
    {"devices", nullptr, true, true},
    {"the endpoint list cannot be had", "IMMDeviceEnumerator::EnumAudioEndpoints", true, false},
    {"the endpoint list cannot be counted", "IMMDeviceCollection::GetCount", true, false},
    // Devices counted of which none can be opened or named are no machine without devices.
    {"no counted endpoint can be had", "IMMDeviceCollection::Item", true, false},
    {"no counted endpoint has an id", "IMMDevice::GetId", true, false},
    {"no counted endpoint can be named", "IMMDevice::OpenPropertyStore", true, false},
};
