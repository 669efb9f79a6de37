#pragma once

// The golden files of tests/golden: quarn's texts byte for byte, for every test that holds an
// output against them. The build names the folder in QUARN_GOLDEN_DIR; a path that begins with
// "/" is a Unix path, which Wine shows under drive Z:.

#include "tests/support/file_bytes.h"
#include "tests/support/test_text.h"

#include <string>

// The bytes of tests/golden/NAME; empty when the file cannot be read.
inline std::string golden_file(const char* name) {
  std::wstring path = from_utf8(std::string(QUARN_GOLDEN_DIR) + "/" + name);
  if (path[0] == L'/')
    path = L"Z:" + path;
  for (wchar_t& c : path)
    c = c == L'/' ? L'\\' : c;
  return read_file_bytes(path);
}
