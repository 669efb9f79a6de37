#include "front/commands/device_cycle.h"

#include <cstdint>
#include <cwchar>

namespace {

constexpr size_t no_rank = SIZE_MAX;

constexpr wchar_t next_out[] = L"__NextOut__";
constexpr wchar_t next_in[] = L"__NextIn__";

// The text after the reserved name: "" for the name alone, the rest from ":" on, or null when
// name is not the reserved one.
const wchar_t* after_reserved(const wchar_t* name, const wchar_t* reserved) {
  const size_t length = std::wcslen(reserved);
  if (std::wcsncmp(name, reserved, length) != 0)
    return nullptr;
  const wchar_t* rest = name + length;
  return *rest == L'\0' || *rest == L':' ? rest : nullptr;
}

bool entry_matches(const cycle_device& device, const wchar_t* entry, size_t length) {
  return std::wcsncmp(device.name, entry, length) == 0 ||
         (std::wcslen(device.id) == length && std::wcsncmp(device.id, entry, length) == 0);
}

// The place of a device in the cycle: its list entry first, then its position; no_rank for a
// device outside the cycle.
size_t rank_of(const cycle_device* devices, size_t count, size_t position, const wchar_t* list) {
  if (!list)
    return position;
  size_t entry_number = 0;
  for (const wchar_t* entry = list;; ++entry_number) {
    const wchar_t* end = std::wcschr(entry, L'|');
    const size_t length = end ? static_cast<size_t>(end - entry) : std::wcslen(entry);
    if (entry_matches(devices[position], entry, length))
      return entry_number * count + position;
    if (!end)
      return no_rank;
    entry = end + 1;
  }
}

} // namespace

next_parse parse_next_selection(const wchar_t* name, next_selection& selection) {
  const wchar_t* rest = after_reserved(name, next_out);
  const bool capture = !rest;
  if (!rest)
    rest = after_reserved(name, next_in);
  if (!rest)
    return next_parse::not_next;
  selection.capture = capture;
  selection.list = nullptr;
  if (*rest == L'\0')
    return next_parse::next;
  const wchar_t* list = rest + 1;
  // An empty entry would match every device: it names none.
  for (const wchar_t* p = list;; ++p) {
    const bool entry_ends = *p == L'|' || *p == L'\0';
    if (entry_ends && (p == list || p[-1] == L'|'))
      return next_parse::bad_list;
    if (*p == L'\0')
      break;
  }
  selection.list = list;
  return next_parse::next;
}

size_t choose_next(const cycle_device* devices, size_t count, const wchar_t* default_id,
                   const wchar_t* list) {
  size_t default_rank = no_rank;
  for (size_t i = 0; default_id && i < count; ++i) {
    if (std::wcscmp(devices[i].id, default_id) == 0) {
      default_rank = rank_of(devices, count, i, list);
      break;
    }
  }
  size_t first = count, first_rank = no_rank;
  size_t after = count, after_rank = no_rank;
  for (size_t i = 0; i < count; ++i) {
    const size_t rank = rank_of(devices, count, i, list);
    if (rank == no_rank)
      continue;
    if (rank < first_rank) {
      first = i;
      first_rank = rank;
    }
    if (default_rank != no_rank && rank > default_rank && rank < after_rank) {
      after = i;
      after_rank = rank;
    }
  }
  return after != count ? after : first;
}
