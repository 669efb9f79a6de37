#pragma once

// A path from the environment as Windows takes it, for the lab and the programs that play in it.

#include <string>

namespace lab {

// One that begins with "/" is a Unix path, under Wine's drive Z:, which maps the Unix root.
inline std::wstring windows_path(std::wstring path) {
  if (path.empty() || path[0] != L'/')
    return path;
  for (wchar_t& c : path)
    c = c == L'/' ? L'\\' : c;
  return L"Z:" + path;
}

} // namespace lab
