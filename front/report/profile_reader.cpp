#include "front/report/profile_reader.h"

#include "front/report/json_library.h"

#include <cfloat>
#include <cwchar>
#include <memory>

namespace {

// The places of a report, each an object or an array, and the members and items in them.
enum class place : uint8_t {
  // Under a key nobody knows: skipped whole, its keys checked alone.
  unknown,
  root,
  devices,
  device,
  roles,
  master,
  channel_levels,
  controls,
  control,
  db,
  ranges,
  range,
  sessions,
  session,
  preferred,
  parts,
  part,
  interfaces,
};

// What a value is for: the members of each object and the items of each array.
enum class field : uint8_t {
  unknown,
  version,
  devices,
  device,
  id,
  name,
  flow,
  roles,
  role,
  master,
  volume,
  mute,
  channels,
  level,
  channel_levels,
  channel_level,
  controls,
  control,
  number,
  db,
  db_level,
  ranges,
  range,
  range_end,
  sessions,
  session,
  pid,
  preferred_device,
  preferred_console,
  preferred_multimedia,
  preferred_communications,
  topology,
  part,
  kind,
  type,
  interfaces,
  interface,
  parts,
};

struct member {
  place where;
  const wchar_t* key;
  field what;
};

constexpr member members[] = {
    {place::root, L"version", field::version},
    {place::root, L"devices", field::devices},
    {place::device, L"id", field::id},
    {place::device, L"name", field::name},
    {place::device, L"flow", field::flow},
    {place::device, L"default", field::roles},
    {place::device, L"master", field::master},
    {place::device, L"controls", field::controls},
    {place::device, L"sessions", field::sessions},
    {place::device, L"topology", field::topology},
    {place::master, L"volume", field::volume},
    {place::master, L"mute", field::mute},
    {place::master, L"channels", field::channels},
    {place::master, L"level", field::level},
    {place::master, L"channel_levels", field::channel_levels},
    {place::control, L"number", field::number},
    {place::control, L"name", field::name},
    {place::control, L"volume", field::volume},
    {place::control, L"mute", field::mute},
    {place::control, L"channels", field::channels},
    {place::control, L"db", field::db},
    {place::control, L"ranges", field::ranges},
    {place::session, L"name", field::name},
    {place::session, L"program", field::name},
    {place::session, L"pid", field::pid},
    {place::session, L"volume", field::volume},
    {place::session, L"mute", field::mute},
    {place::session, L"level", field::level},
    {place::session, L"preferred_device", field::preferred_device},
    {place::preferred, L"console", field::preferred_console},
    {place::preferred, L"multimedia", field::preferred_multimedia},
    {place::preferred, L"communications", field::preferred_communications},
    {place::part, L"name", field::name},
    {place::part, L"id", field::id},
    {place::part, L"kind", field::kind},
    {place::part, L"type", field::type},
    {place::part, L"interfaces", field::interfaces},
    {place::part, L"parts", field::parts},
};

// The items of each array.
constexpr struct {
  place where;
  field what;
} items[] = {
    {place::devices, field::device},
    {place::roles, field::role},
    {place::channel_levels, field::channel_level},
    {place::controls, field::control},
    {place::db, field::db_level},
    {place::ranges, field::range},
    {place::range, field::range_end},
    {place::sessions, field::session},
    {place::parts, field::part},
    {place::interfaces, field::interface},
};

// The place that an object or array value opens.
constexpr struct {
  field what;
  place opens;
  bool object;
} containers[] = {
    {field::devices, place::devices, false},
    {field::device, place::device, true},
    {field::roles, place::roles, false},
    {field::master, place::master, true},
    {field::channel_levels, place::channel_levels, false},
    {field::controls, place::controls, false},
    {field::control, place::control, true},
    {field::db, place::db, false},
    {field::ranges, place::ranges, false},
    {field::range, place::range, false},
    {field::sessions, place::sessions, false},
    {field::session, place::session, true},
    {field::preferred_device, place::preferred, true},
    {field::topology, place::parts, false},
    {field::parts, place::parts, false},
    {field::part, place::part, true},
    {field::interfaces, place::interfaces, false},
};

// Members that an object must hold, as bits of the fields.
constexpr uint64_t bit(field what) {
  return uint64_t{1} << static_cast<uint32_t>(what);
}

uint64_t required(place where) {
  switch (where) {
  case place::root:
    return bit(field::devices);
  case place::session:
    return bit(field::name);
  default:
    return 0;
  }
}

// Members of which an object must hold one at least: what finds the device or the control.
uint64_t one_of(place where) {
  switch (where) {
  case place::device:
    return bit(field::id) | bit(field::name);
  case place::control:
    return bit(field::number) | bit(field::name);
  default:
    return 0;
  }
}

// Far deeper than any report nests (two levels for each part of a topology path, a handful
// besides): a deeper document is refused before it costs more.
constexpr uint32_t deepest = 65536;

// Texts in groups that open and close in nesting order, each found in constant time: the keys
// of every open object (its depth the group), or the ids of all devices (one group).
class text_groups {
public:
  // Adds the text to the group, the innermost one open: false, adding nothing, when the group
  // holds it already.
  bool add(uint32_t group, const wchar_t* text, uint32_t length) {
    const uint32_t hash = hash_of(group, text, length);
    if (buckets_used > 0) {
      for (uint32_t at = heads[hash & (buckets_used - 1)]; at != none; at = entries[at].next) {
        const entry& e = entries[at];
        if (e.hash == hash && e.group == group && e.length == length &&
            wmemcmp(&texts[e.start], text, length) == 0)
          return false;
      }
    }
    entry& added = entries.add();
    added = entry{hash, group, texts.size(), length, none};
    for (uint32_t i = 0; i < length; ++i)
      texts.add() = text[i];
    if (entries.size() * 2 > buckets_used)
      rebuild();
    else
      link(entries.size() - 1);
    return true;
  }

  // Drops the texts of every group from group on: the last added go first, each the head of
  // its bucket.
  void drop_from(uint32_t group) {
    while (entries.size() > 0 && entries[entries.size() - 1].group >= group) {
      const entry& last = entries[entries.size() - 1];
      heads[last.hash & (buckets_used - 1)] = last.next;
      for (uint32_t i = 0; i < last.length; ++i)
        texts.remove_last();
      entries.remove_last();
    }
  }

private:
  static constexpr uint32_t none = UINT32_MAX;
  struct entry {
    uint32_t hash;
    uint32_t group;
    uint32_t start;
    uint32_t length;
    uint32_t next;
  };

  static uint32_t hash_of(uint32_t group, const wchar_t* text, uint32_t length) {
    uint64_t h = 14695981039346656037ull ^ group;
    for (uint32_t i = 0; i < length; ++i)
      h = (h ^ static_cast<uint16_t>(text[i])) * 1099511628211ull;
    return static_cast<uint32_t>(h ^ (h >> 32));
  }

  void link(uint32_t index) {
    entry& e = entries[index];
    uint32_t& head = heads[e.hash & (buckets_used - 1)];
    e.next = head;
    head = index;
  }

  // Twice the buckets, the entries linked again in the order they came, so that the last one
  // added stays the head of its bucket.
  void rebuild() {
    const uint32_t grown = buckets_used == 0 ? 16 : buckets_used * 2;
    heads.reset(new uint32_t[grown]);
    buckets_used = grown;
    for (uint32_t i = 0; i < grown; ++i)
      heads[i] = none;
    for (uint32_t i = 0; i < entries.size(); ++i)
      link(i);
  }

  grow_list<entry> entries;
  grow_list<wchar_t> texts;
  std::unique_ptr<uint32_t[]> heads;
  uint32_t buckets_used = 0;
};

// A reader's handler that checks each value against the place it stands in and keeps what the
// restore uses; any false stops the reader where it is.
class profile_handler {
public:
  explicit profile_handler(report_snapshot& profile) : profile(profile) {}

  bool Null() { return value(kind_null); }
  bool Bool(bool b) {
    flag = b;
    return value(kind_bool);
  }
  bool Int(int i) { return integer(i); }
  bool Uint(unsigned u) { return integer(u); }
  bool Int64(int64_t i) { return integer(static_cast<double>(i)); }
  bool Uint64(uint64_t u) { return integer(static_cast<double>(u)); }
  bool Double(double d) {
    real = d;
    return value(kind_real);
  }
  bool RawNumber(const wchar_t*, rapidjson::SizeType, bool) { return false; }
  bool String(const wchar_t* s, rapidjson::SizeType n, bool) {
    // A NUL inside would cut every name short.
    if (wmemchr(s, L'\0', n))
      return false;
    text = s;
    text_length = n;
    return value(kind_string);
  }
  bool StartObject() { return open(true); }
  bool Key(const wchar_t* s, rapidjson::SizeType n, bool) {
    // A key given twice, known or not, leaves it unsaid which of its values counts.
    if (!keys.add(depth - 1, s, n))
      return false;
    frame& top = frames[depth - 1];
    top.pending = field::unknown;
    for (const member& m : members) {
      if (m.where == top.where && std::wcslen(m.key) == n && wmemcmp(m.key, s, n) == 0) {
        // Two keys of one meaning ("name" and "program") leave it unsaid which counts.
        if (top.seen & bit(m.what))
          return false;
        top.pending = m.what;
        top.seen |= bit(m.what);
      }
    }
    return true;
  }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(false); }
  bool EndArray(rapidjson::SizeType) { return close(); }

private:
  enum value_kind { kind_null, kind_bool, kind_integer, kind_real, kind_string };

  struct frame {
    place where;
    bool object;
    field pending;
    uint64_t seen;
    uint32_t count;
  };

  bool integer(double d) {
    real = d;
    return value(kind_integer);
  }

  // What the next value is for, and counts it in an array.
  field next_field() {
    frame& top = frames[depth - 1];
    if (top.object)
      return top.pending;
    ++top.count;
    for (const auto& item : items)
      if (item.where == top.where)
        return item.what;
    return field::unknown;
  }

  report_device& device() { return profile.devices[profile.devices.size() - 1]; }
  report_control& control() {
    grow_list<report_control>& list = device().controls;
    return list[list.size() - 1];
  }
  report_session& session() {
    grow_list<report_session>& list = device().sessions;
    return list[list.size() - 1];
  }
  // The level of the master or the control whose object is open.
  report_level& level() {
    return frames[depth - 1].where == place::master ? device().master : control().level;
  }
  place where() const { return frames[depth - 1].where; }

  void push(place opened, bool object) {
    if (depth == frames.size())
      frames.add();
    frames[depth++] = frame{opened, object, field::unknown, 0, 0};
  }

  bool open(bool object) {
    if (depth >= deepest)
      return false;
    if (depth == 0) {
      push(place::root, true);
      return object;
    }
    const field what = where() == place::unknown ? field::unknown : next_field();
    if (what == field::unknown) {
      push(place::unknown, object);
      return true;
    }
    for (const auto& c : containers) {
      if (c.what != what)
        continue;
      if (c.object != object)
        return false;
      if (!start(c.opens))
        return false;
      push(c.opens, object);
      return true;
    }
    return false;
  }

  // Makes the item that an object or array opened.
  bool start(place opened) {
    switch (opened) {
    case place::device:
      profile.devices.add();
      return true;
    case place::master:
      device().has_master = true;
      return true;
    case place::control:
      device().controls.add();
      return true;
    case place::session:
      device().sessions.add();
      return true;
    case place::sessions:
      device().has_sessions = true;
      return true;
    case place::range:
      control().level.ranges.add();
      return true;
    case place::parts:
      // Parts of the topology nest in parts, which nest in devices alone.
      return where() == place::device || where() == place::part;
    default:
      return true;
    }
  }

  bool close() {
    keys.drop_from(depth - 1);
    const frame& top = frames[depth - 1];
    if (top.where == place::unknown) {
      --depth;
      return true;
    }
    if ((top.seen & required(top.where)) != required(top.where))
      return false;
    if (one_of(top.where) != 0 && (top.seen & one_of(top.where)) == 0)
      return false;
    if (top.where == place::range && top.count != 3)
      return false;
    --depth;
    return true;
  }

  bool is_text(const wchar_t* word) const {
    return std::wcslen(word) == text_length && wmemcmp(word, text, text_length) == 0;
  }
  bool whole(double low, double high) const {
    return real >= low && real <= high && static_cast<double>(static_cast<int64_t>(real)) == real;
  }
  // A float that reads back: finite in single precision.
  bool single() const { return real >= -FLT_MAX && real <= FLT_MAX; }
  bool scalar() const { return real >= 0.0 && real <= 1.0; }
  bool numeric(value_kind kind) const { return kind == kind_integer || kind == kind_real; }

  bool value(value_kind kind) {
    if (depth == 0)
      return false;
    const place at = where();
    if (at == place::unknown)
      return true;
    const field what = next_field();
    switch (what) {
    case field::unknown:
      return true;
    case field::version:
    case field::kind:
    case field::type:
    case field::interface:
      return kind == kind_string;
    case field::id:
      if (at == place::part)
        return kind == kind_integer && whole(0, UINT32_MAX);
      // A device named twice would be restored twice, from two sets of values.
      if (kind != kind_string || !device_ids.add(0, text, static_cast<uint32_t>(text_length)))
        return false;
      device().has_id = true;
      device().id.assign(text, text_length);
      return true;
    case field::name:
      if (kind != kind_string)
        return false;
      if (at == place::device)
        device().name.assign(text, text_length);
      else if (at == place::control) {
        control().has_name = true;
        control().name.assign(text, text_length);
      } else if (at == place::session)
        session().name.assign(text, text_length);
      return true;
    case field::flow:
      if (kind != kind_string || !(is_text(L"playback") || is_text(L"recording")))
        return false;
      device().has_flow = true;
      device().capture = is_text(L"recording");
      return true;
    case field::role: {
      constexpr const wchar_t* roles[] = {L"console", L"multimedia", L"communications"};
      for (uint32_t r = 0; r < 3; ++r) {
        if (kind == kind_string && is_text(roles[r])) {
          device().default_roles |= 1u << r;
          return true;
        }
      }
      return false;
    }
    case field::master:
    case field::sessions:
      // Null: no master, no session list.
      return kind == kind_null;
    case field::preferred_device:
      // Null: the platform could not tell.
      return kind == kind_null;
    case field::preferred_console:
    case field::preferred_multimedia:
    case field::preferred_communications:
      // Checked, not kept: a program's own device is not part of what a profile restores.
      return kind == kind_string || kind == kind_null;
    case field::volume:
      if (kind != kind_integer || !whole(0, 100))
        return false;
      if (at == place::session) {
        session().has_volume = true;
        session().volume = static_cast<int32_t>(real);
      } else {
        level().has_volume = true;
        level().volume = static_cast<int32_t>(real);
      }
      return true;
    case field::mute:
      if (at == place::session) {
        session().has_mute = true;
        session().mute = flag;
        return kind == kind_bool;
      }
      if (kind == kind_null)
        return true;
      level().has_mute = true;
      level().mute = flag;
      return kind == kind_bool;
    case field::channels:
      if (kind != kind_integer || !whole(0, UINT32_MAX))
        return false;
      level().channels = static_cast<uint32_t>(real);
      return true;
    case field::level:
      if (kind == kind_null)
        return true;
      if (!numeric(kind) || !scalar())
        return false;
      if (at == place::session) {
        session().has_scalar = true;
        session().scalar = static_cast<float>(real);
      } else {
        level().has_scalar = true;
        level().scalar = static_cast<float>(real);
      }
      return true;
    case field::channel_level:
      if (!numeric(kind) || !scalar())
        return false;
      device().master.channel_levels.add() = static_cast<float>(real);
      return true;
    case field::db_level:
      if (!numeric(kind) || !single())
        return false;
      control().level.channel_levels.add() = static_cast<float>(real);
      return true;
    case field::range_end: {
      if (!numeric(kind) || !single() || frames[depth - 1].count > 3)
        return false;
      grow_list<report_range>& ranges = control().level.ranges;
      report_range& range = ranges[ranges.size() - 1];
      float& end = frames[depth - 1].count == 1   ? range.min_db
                   : frames[depth - 1].count == 2 ? range.max_db
                                                  : range.step_db;
      end = static_cast<float>(real);
      return true;
    }
    case field::number:
      if (kind != kind_integer || !whole(0, UINT32_MAX))
        return false;
      control().has_number = true;
      control().number = static_cast<uint32_t>(real);
      return true;
    case field::pid:
      if (kind != kind_integer || !whole(0, UINT32_MAX))
        return false;
      session().pid = static_cast<uint32_t>(real);
      return true;
    default:
      // A plain value where an object or an array belongs.
      return false;
    }
  }

  report_snapshot& profile;
  grow_list<frame> frames;
  uint32_t depth = 0;
  text_groups keys;
  text_groups device_ids;
  bool flag = false;
  double real = 0.0;
  const wchar_t* text = L"";
  uint64_t text_length = 0;
};

// Line and column of the byte at offset, a column counting UTF-8 characters.
profile_error position_of(const char* text, uint64_t offset) {
  profile_error at{1, 1};
  for (uint64_t i = 0; i < offset; ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      ++at.line;
      at.column = 1;
    } else if ((byte & 0xC0) != 0x80) {
      ++at.column;
    }
  }
  return at;
}

} // namespace

bool read_profile(const char* text, uint64_t length, report_snapshot& profile,
                  profile_error& error) {
  uint64_t start = 0;
  if (length >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
    start = 3;
  // The reader stops at a NUL byte as at the end: one before the end is no report.
  rapidjson::MemoryStream bytes(text + start, static_cast<size_t>(length - start));
  rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF16<wchar_t>> reader;
  profile_handler handler(profile);
  // Iterative: no nesting deepens the stack, whatever the handler's own limit. The default
  // precision is enough: every number a report holds is a float written as the double it is,
  // and a parse a few units of a double off still rounds to that float.
  constexpr unsigned flags = rapidjson::kParseIterativeFlag;
  const rapidjson::ParseResult result = reader.Parse<flags>(bytes, handler);
  uint64_t offset = 0;
  if (result.IsError())
    offset = result.Offset();
  else if (bytes.Tell() != length - start)
    offset = bytes.Tell();
  else
    return true;
  // Counted after the mark, which no editor shows as a column.
  error = position_of(text + start, offset);
  return false;
}
