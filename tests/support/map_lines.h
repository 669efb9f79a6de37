#pragma once

// Reads the part lines of a device map body back into their fields, so that a test can hold
// another view of the same walk against the map.

#include <cstdint>
#include <cwchar>
#include <string>
#include <vector>

struct map_line {
  uint32_t depth = 0;
  uint32_t index = 0;
  std::wstring name;
  uint32_t local_id = 0;
  std::wstring kind; // "Subunit" or the connector kind
  std::vector<std::wstring> interfaces;
  std::wstring node_type;
};

// One line without its line end; false when it does not have the shape of a part line:
// indentation, "[index]name(localid): kind: interfaces: node type".
inline bool parse_map_line(const std::wstring& line, map_line& out) {
  size_t blanks = 0;
  while (blanks < line.size() && line[blanks] == L' ')
    ++blanks;
  if (blanks < 4 || blanks % 4 != 0 || blanks >= line.size() || line[blanks] != L'[')
    return false;
  out.depth = static_cast<uint32_t>(blanks / 4 - 1);
  const size_t close = line.find(L']', blanks);
  const size_t id_end = line.rfind(L"): ");
  if (close == std::wstring::npos || id_end == std::wstring::npos || id_end < close + 9 ||
      line[id_end - 9] != L'(')
    return false;
  out.index = static_cast<uint32_t>(std::wcstoul(line.substr(blanks + 1).c_str(), nullptr, 10));
  out.name = line.substr(close + 1, id_end - 9 - (close + 1));
  out.local_id =
      static_cast<uint32_t>(std::wcstoul(line.substr(id_end - 8, 8).c_str(), nullptr, 16));
  const std::wstring rest = line.substr(id_end + 3);
  const size_t first = rest.find(L": ");
  const size_t second = first == std::wstring::npos ? first : rest.find(L": ", first + 2);
  if (second == std::wstring::npos)
    return false;
  out.kind = rest.substr(0, first);
  const std::wstring names = rest.substr(first + 2, second - first - 2);
  out.interfaces.clear();
  for (size_t at = 0; !names.empty();) {
    const size_t comma = names.find(L',', at);
    out.interfaces.push_back(names.substr(at, comma - at));
    if (comma == std::wstring::npos)
      break;
    at = comma + 1;
  }
  out.node_type = rest.substr(second + 2);
  return true;
}

// The part lines of a map body (its first line is the header); false at the first line that is
// not a part line.
inline bool parse_map_body(const std::wstring& body, std::vector<map_line>& out) {
  out.clear();
  size_t at = body.find(L"\r\n");
  if (at == std::wstring::npos)
    return body.empty();
  for (at += 2; at < body.size();) {
    const size_t end = body.find(L"\r\n", at);
    if (end == std::wstring::npos)
      return false;
    map_line line;
    if (!parse_map_line(body.substr(at, end - at), line))
      return false;
    out.push_back(line);
    at = end + 2;
  }
  return true;
}
