#pragma once

// The peak meters of the lab's devices: IMMDevice::Activate(IAudioMeterInformation) on every
// device gives its meter, which reads the setup's "peak" of the device, or the state's "meters"
// section by device id. A peak changes nothing that a callback tells: a program reads it when it
// asks.

#include "fake_sessions.h"

namespace lab {

class lab;

// Gives the device its meter, reading peak until the state says otherwise.
void attach_meter(lab& lab, fakes::fake_device& device, float peak);

} // namespace lab
