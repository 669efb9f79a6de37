#pragma once

// Programs' own devices in the lab: the audio policy factory double over the lab's devices,
// served through DllGetActivationFactory. Each program's choice, by its image's file name as
// Windows keeps it, lasts in the state's "own_devices" section, and the program's sessions play
// on its own console device of their flow.

#include <windows.h>
#include <mmdeviceapi.h>

namespace fakes {
class fake_device;
}

namespace lab {

class lab;

// Makes the lab's factory and adds its kind of state; called once, before the setup loads.
void add_own_devices(lab& lab);

// The factory as iid, for DllGetActivationFactory; a fault on "DllGetActivationFactory" fails
// it, as on a system without the class.
HRESULT get_own_devices_factory(lab& lab, REFIID iid, void** out);

// The device that the program of the process chose for the console role of the flow, if it is
// an active device; else null.
fakes::fake_device* own_console_device(const lab& lab, DWORD process_id, EDataFlow flow);

} // namespace lab
