#include "front/pages/version_line.h"

#include "base/fixed_text.h"
#include "base/system_library.h"

namespace {

// The value of a string of the first translation, cut where the block says it ends.
void put_string_value(fixed_text<1024>& line, const version_library& library, const void* block,
                      const WORD* translation, const wchar_t* name) {
  if (!translation)
    return;
  fixed_text<64> key;
  key.put(L"\\StringFileInfo\\").put_hex(translation[0], 4, false);
  key.put_hex(translation[1], 4, false).put(L'\\').put(name);
  const void* value = nullptr;
  unsigned size = 0;
  if (library.query(block, key.text(), &value, &size) && value)
    line.put(static_cast<const wchar_t*>(value), size);
}

} // namespace

version_library::version_library() {
  module = load_from_system_folder(L"version.dll");
  if (!module)
    return;
  info_size = function_cast<size_function>(GetProcAddress(module, "GetFileVersionInfoSizeW"));
  info = function_cast<info_function>(GetProcAddress(module, "GetFileVersionInfoW"));
  query_value = function_cast<query_function>(GetProcAddress(module, "VerQueryValueW"));
}

version_library::~version_library() {
  if (module)
    FreeLibrary(module);
}

std::unique_ptr<unsigned char[]> version_library::read_block(const wchar_t* path) const {
  if (!info_size || !info)
    return nullptr;
  const DWORD size = info_size(path, nullptr);
  if (size == 0)
    return nullptr;
  std::unique_ptr<unsigned char[]> block(new unsigned char[size]);
  if (!info(path, 0, size, block.get()))
    return nullptr;
  return block;
}

bool version_library::query(const void* block, const wchar_t* key, const void** value,
                            unsigned* size) const {
  *value = nullptr;
  *size = 0;
  if (!block || !query_value)
    return false;
  void* found = nullptr;
  UINT length = 0;
  if (!query_value(block, key, &found, &length))
    return false;
  *value = found;
  *size = length;
  return true;
}

void append_version_line(wide_text& text, const version_library& library, const void* block) {
  uint32_t version_ms = 0;
  uint32_t version_ls = 0;
  const void* value = nullptr;
  unsigned size = 0;
  if (library.query(block, L"\\", &value, &size) && value && size >= sizeof(VS_FIXEDFILEINFO)) {
    const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    version_ms = fixed->dwFileVersionMS;
    version_ls = fixed->dwFileVersionLS;
  }
  const WORD* translation = nullptr;
  if (library.query(block, L"\\VarFileInfo\\Translation", &value, &size) && value &&
      size >= 2 * sizeof(WORD))
    translation = static_cast<const WORD*>(value);

  fixed_text<1024> line;
  put_string_value(line, library, block, translation, L"FileDescription");
  line.put(L" ver.").put_decimal(HIWORD(version_ms)).put(L'.').put_decimal(LOWORD(version_ms));
  line.put(L'.').put_decimal(HIWORD(version_ls)).put(L" (64bit)\r\n");
  put_string_value(line, library, block, translation, L"LegalCopyright");
  text.append(line.text());
}
