#pragma once

#include <cstddef>

// One active device of a data flow, in the order of the device list (-d).
struct cycle_device {
  const wchar_t* name;
  const wchar_t* id;
};

// A selection of the next device of a data flow: "__NextOut__" (playback) or "__NextIn__"
// (recording), alone or followed by ":" and entries split by "|".
struct next_selection {
  bool capture = false;
  // The entries after ":", or null: every active device of the flow.
  const wchar_t* list = nullptr;
};

enum class next_parse { not_next, next, bad_list };

// Whether name, as the device selection read it, names the next device: the reserved names
// exactly, in their own case. A list that is empty or holds an empty entry is bad_list.
next_parse parse_next_selection(const wchar_t* name, next_selection& selection);

// The devices of the cycle are those of the list whose name begins with one of its entries (or
// whose id is one), in the order of the entries and, for one entry, of the list; without a list,
// every device in list order. The result is the position in devices of the first device of the
// cycle after the default (default_id, null when there is none), wrapping round; of the first of
// the cycle when the default is not in it; count when the cycle is empty.
size_t choose_next(const cycle_device* devices, size_t count, const wchar_t* default_id,
                   const wchar_t* list);
