#pragma once

// The names of the default roles, as setups and the state file write them, in the order of
// ERole: console, multimedia, communications.

namespace lab {

constexpr const char* role_names[] = {"console", "multimedia", "communications"};

} // namespace lab
