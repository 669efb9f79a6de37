#pragma once

// The lab's audio policy configuration service: the policy double over the lab's devices. A
// default it changes goes into the lab's state, so that later processes see it.

#include <windows.h>

namespace lab {

class lab;

// A new IPolicyConfig (as iid) over the process's lab, for the class table.
HRESULT create_policy_config(lab& lab, REFIID iid, void** out);

} // namespace lab
