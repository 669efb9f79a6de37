#pragma once

#include "front/command_state.h"

// Runs one argument: an option when it starts with "-", a control command otherwise.
uint32_t process_argument(command_state& state, HINSTANCE module, const wchar_t* argument);
