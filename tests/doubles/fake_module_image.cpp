#include "fake_module_image.h"

#include <cstring>

namespace fakes {

fake_module_image::fake_module_image() : bytes(new uint8_t[image_size]()) {}

fake_module_image::fake_module_image(uint16_t base, uint16_t count,
                                     const std::vector<fake_export>& exports)
    : fake_module_image() {
  set_exports(base, count, exports);
}

void fake_module_image::put16(size_t offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void fake_module_image::put32(size_t offset, uint32_t value) {
  put16(offset, static_cast<uint16_t>(value));
  put16(offset + 2, static_cast<uint16_t>(value >> 16));
}

void fake_module_image::set_exports(uint16_t base, uint16_t count,
                                    const std::vector<fake_export>& exports) {
  std::memset(bytes.get(), 0, image_size);
  bytes[0] = 'M';
  bytes[1] = 'Z';
  put32(0x3C, nt_headers); // e_lfanew
  bytes[nt_headers] = 'P';
  bytes[nt_headers + 1] = 'E';
  put16(nt_headers + 4, 0x8664);           // Machine: x64
  put16(nt_headers + 20, 240);             // SizeOfOptionalHeader of PE32+
  put16(optional_header, 0x20B);           // Magic: PE32+
  put32(optional_header + 56, image_size); // SizeOfImage
  put32(optional_header + 108, 16);        // NumberOfRvaAndSizes
  // The export table's directory entry is the first, at 112 in the PE32+ optional header.
  put32(optional_header + 112, export_directory);

  std::vector<const fake_export*> named;
  for (const fake_export& entry : exports)
    if (!entry.name.empty())
      named.push_back(&entry);
  const size_t functions = export_directory + 40;
  const size_t names = functions + 4 * size_t{count};
  const size_t name_ordinals = names + 4 * named.size();
  size_t strings = name_ordinals + 2 * named.size();
  put32(export_directory + 16, base);                                 // Base
  put32(export_directory + 20, count);                                // NumberOfFunctions
  put32(export_directory + 24, static_cast<uint32_t>(named.size()));  // NumberOfNames
  put32(export_directory + 28, static_cast<uint32_t>(functions));     // AddressOfFunctions
  put32(export_directory + 32, static_cast<uint32_t>(names));         // AddressOfNames
  put32(export_directory + 36, static_cast<uint32_t>(name_ordinals)); // AddressOfNameOrdinals
  put32(optional_header + 116, static_cast<uint32_t>(strings - export_directory));
  for (const fake_export& entry : exports)
    put32(functions + 4 * size_t{static_cast<uint16_t>(entry.ordinal - base)}, entry.address);
  // The name table is sorted, as the loader's binary search wants.
  for (size_t i = 0; i < named.size(); ++i)
    for (size_t j = i + 1; j < named.size(); ++j)
      if (named[j]->name < named[i]->name)
        std::swap(named[i], named[j]);
  for (size_t i = 0; i < named.size(); ++i) {
    put32(names + 4 * i, static_cast<uint32_t>(strings));
    put16(name_ordinals + 2 * i, static_cast<uint16_t>(named[i]->ordinal - base));
    std::memcpy(bytes.get() + strings, named[i]->name.c_str(), named[i]->name.size() + 1);
    strings += named[i]->name.size() + 1;
  }
}

} // namespace fakes
