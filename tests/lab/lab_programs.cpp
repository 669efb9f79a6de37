#include "lab_programs.h"

#include <stdexcept>

namespace lab {
namespace {

using nlohmann::json;

[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw std::runtime_error(where + ": " + what);
}

const json& required(const std::string& where, const json& entry, const char* key) {
  const auto found = entry.find(key);
  if (found == entry.end())
    fail(where, std::string("\"") + key + "\" is missing");
  return *found;
}

std::string text_at(const std::string& where, const json& entry, const char* key) {
  const json& value = required(where, entry, key);
  if (!value.is_string() || value.get<std::string>().empty())
    fail(where + "." + key, "a text is expected");
  return value.get<std::string>();
}

} // namespace

std::vector<lab_program_entry> read_programs(const json& section) {
  if (!section.is_array())
    fail("programs", "a list is expected");
  std::vector<lab_program_entry> programs;
  for (std::size_t i = 0; i < section.size(); ++i) {
    const std::string where = "programs[" + std::to_string(i) + "]";
    const json& entry = section[i];
    if (!entry.is_object())
      fail(where, "an object is expected");
    for (const auto& item : entry.items())
      if (item.key() != "name" && item.key() != "device" && item.key() != "level" &&
          item.key() != "every_ms")
        fail(where, "unknown key \"" + item.key() + "\"");
    lab_program_entry program;
    program.name = text_at(where, entry, "name");
    const std::string at = "program \"" + program.name + "\"";
    for (const lab_program_entry& earlier : programs)
      if (earlier.name == program.name)
        fail(at, "every program needs a name of its own");
    program.device = text_at(at, entry, "device");
    const json& level = required(at, entry, "level");
    if (!level.is_number() || !(level >= 0.0 && level <= 1.0))
      fail(at + ".level", "a scalar from 0 to 1 is expected");
    program.level = level.get<float>();
    const json& every = required(at, entry, "every_ms");
    if (!every.is_number_unsigned() || every.get<unsigned long long>() == 0 ||
        every.get<unsigned long long>() > 3600000)
      fail(at + ".every_ms", "a whole number of milliseconds from 1 to 3600000 is expected");
    program.every_ms = every.get<unsigned>();
    programs.push_back(program);
  }
  return programs;
}

} // namespace lab
