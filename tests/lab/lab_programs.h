#pragma once

// The "programs" section of a setup: programs of the machine that change a level on their own
// at a pace (an automatic gain control, say), which lab_program.exe plays. Read by the lab's
// setup loader, which checks it with the rest, and by lab_program.exe, which follows one entry.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace lab {

struct lab_program_entry {
  std::string name;
  // The id or the friendly name of the device whose master level it sets.
  std::string device;
  float level = 0.0f;
  unsigned every_ms = 0;
};

// The entries of the section, in order; throws std::runtime_error naming the entry and what is
// wrong (an unknown key, a missing or malformed value, a name taken twice).
std::vector<lab_program_entry> read_programs(const nlohmann::json& section);

} // namespace lab
