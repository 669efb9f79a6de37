#pragma once

// Where the last change of a state entry came from, as the state file keeps it: "context", the
// event context of the set call as braced text ("{6C616201-...}"), and "sender", the process
// that made it. Both are written only for a change whose set call gave a context, so that the
// entries of changes without one stay the same from process to process.

#include "fake_core_audio.h"

#include <nlohmann/json.hpp>

namespace lab {

// Writes the source into a device's, a part's or a session's entry; nothing when it has no
// context.
void save_source(nlohmann::json& entry, const fakes::change_source& source);
// The source an entry holds: none when it has no "context" that reads as a GUID.
fakes::change_source source_in(const nlohmann::json& entry);

} // namespace lab
