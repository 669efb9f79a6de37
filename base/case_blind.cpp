#include "base/case_blind.h"

#include <windows.h>

#include <cwchar>

bool begins_with_case_blind(const wchar_t* name, const wchar_t* prefix) {
  const size_t wanted = std::wcslen(prefix);
  if (wanted == 0)
    return true;
  if (std::wcslen(name) < wanted || wanted > 0x7FFFFFFF)
    return false;
  const int n = static_cast<int>(wanted);
  return CompareStringOrdinal(name, n, prefix, n, TRUE) == CSTR_EQUAL;
}
