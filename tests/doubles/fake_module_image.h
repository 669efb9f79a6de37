#pragma once

// A module image in memory with an export directory, laid out by the published offsets of the
// PE32+ format, so that code that walks a loaded module's exports can be handed one.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fakes {

struct fake_export {
  uint16_t ordinal;
  uint32_t address; // the function's RVA; 0 leaves a gap in the table
  std::string name; // empty: exported by ordinal only
};

class fake_module_image {
public:
  static constexpr size_t image_size = 8192;
  // Offsets of the PE32+ format: e_lfanew in the DOS header, the NT headers, the optional header.
  static constexpr size_t nt_headers = 0x40;
  static constexpr size_t optional_header = nt_headers + 24;
  static constexpr size_t export_directory = 0x200;

  fake_module_image();
  fake_module_image(uint16_t base, uint16_t count, const std::vector<fake_export>& exports);

  // Writes the image anew, at the same address: ordinals base .. base + count - 1.
  void set_exports(uint16_t base, uint16_t count, const std::vector<fake_export>& exports);

  HMODULE module() const { return reinterpret_cast<HMODULE>(bytes.get()); }
  uint8_t* data() { return bytes.get(); }
  void put16(size_t offset, uint16_t value);
  void put32(size_t offset, uint32_t value);

private:
  std::unique_ptr<uint8_t[]> bytes;
};

} // namespace fakes
