#pragma once

// Loads a setup file into a lab, one section at a time.

#include <nlohmann/json.hpp>

#include <string>

namespace lab {

class lab;

// One top-level section of a setup and its loader. The loaders run in the order of the table
// (lab_setup.cpp), so a section can name what an earlier one made.
struct setup_section {
  const char* name;
  void (*load)(lab& lab, const nlohmann::json& section);
};

// Loads every section of setup; throws std::runtime_error naming the section and the entry
// that is wrong, or an unknown section.
void load_setup(lab& lab, const nlohmann::json& setup);
// Only the faults section, for the further faults file.
void load_faults(lab& lab, const nlohmann::json& faults);

} // namespace lab
