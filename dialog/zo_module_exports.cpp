#include "dialog/zo_module_exports.h"

#include <cstring>

namespace zolib::wnd {

namespace {

// Whether count elements of T at offset lie within size.
template <class T> bool fits(size_t offset, size_t count, size_t size) {
  return offset <= size && count <= (size - offset) / sizeof(T);
}

template <class T> bool read_at(const uint8_t* image, size_t size, size_t offset, T& out) {
  if (!fits<T>(offset, 1, size))
    return false;
  std::memcpy(&out, image + offset, sizeof out);
  return true;
}

// The NT headers of an image, checked for this build's machine word; false when broken.
bool read_nt_headers(const uint8_t* image, size_t size, IMAGE_NT_HEADERS& headers) {
  IMAGE_DOS_HEADER dos;
  if (!read_at(image, size, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0 ||
      !read_at(image, size, static_cast<size_t>(dos.e_lfanew), headers))
    return false;
  return headers.Signature == IMAGE_NT_SIGNATURE &&
         headers.OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR_MAGIC;
}

} // namespace

bool ordinal_is_unnamed(const uint8_t* image, size_t size, uint16_t ordinal) {
  IMAGE_NT_HEADERS headers;
  if (!image || !read_nt_headers(image, size, headers) ||
      headers.OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT)
    return false;
  const IMAGE_DATA_DIRECTORY entry =
      headers.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  IMAGE_EXPORT_DIRECTORY exports;
  if (entry.VirtualAddress == 0 || !read_at(image, size, entry.VirtualAddress, exports))
    return false;
  if (ordinal < exports.Base || ordinal - exports.Base >= exports.NumberOfFunctions ||
      !fits<DWORD>(exports.AddressOfFunctions, exports.NumberOfFunctions, size) ||
      !fits<DWORD>(exports.AddressOfNames, exports.NumberOfNames, size) ||
      !fits<WORD>(exports.AddressOfNameOrdinals, exports.NumberOfNames, size))
    return false;
  const auto function_at = [&](size_t index) {
    DWORD rva = 0;
    read_at(image, size, exports.AddressOfFunctions + index * sizeof(DWORD), rva);
    return rva;
  };
  const DWORD wanted = function_at(ordinal - exports.Base);
  if (wanted == 0)
    return false; // a gap in the table: no function has this ordinal
  for (DWORD name = 0; name < exports.NumberOfNames; ++name) {
    WORD index = 0;
    read_at(image, size, exports.AddressOfNameOrdinals + name * sizeof(WORD), index);
    if (index < exports.NumberOfFunctions && function_at(index) == wanted)
      return false;
  }
  return true;
}

bool module_ordinal_is_unnamed(HMODULE module, uint16_t ordinal) {
  if (!module)
    return false;
  const uint8_t* image = reinterpret_cast<const uint8_t*>(module);
  // The headers of a loaded module lie within its first page, which is always mapped.
  constexpr size_t header_page = 4096;
  IMAGE_NT_HEADERS headers;
  if (!read_nt_headers(image, header_page, headers))
    return false;
  return ordinal_is_unnamed(image, headers.OptionalHeader.SizeOfImage, ordinal);
}

} // namespace zolib::wnd
