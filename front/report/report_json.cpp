#include "front/report/report_json.h"

#include "front/report/json_library.h"

#include <cfloat>
#include <cstddef>
#include <cstdint>

namespace {

// Appends a JSON document as UTF-8. Members and items of a block go on lines of their own,
// indented by two blanks per level, unless the block is flat: then they follow on one line.
class json_out {
public:
  explicit json_out(narrow_text& out) : out(out) {}

  void open_object(bool flat = false) { open('{', '}', flat); }
  void open_array(bool flat = false) { open('[', ']', flat); }
  // Closes the innermost block.
  void close();
  // The name of the next member of the innermost object.
  json_out& name(const char* key);
  void string(const wchar_t* text);
  void number(int64_t value);
  // The shortest text that reads back as the same float (write_float); null for a value that
  // is not finite.
  void real(float value);
  void boolean(bool value) { value ? word("true") : word("false"); }
  void null() { word("null"); }
  // A string of ASCII letters.
  void ascii(const char* text);

private:
  struct block {
    char closer;
    bool flat;
    bool empty;
  };

  template <size_t N> void raw(const char (&text)[N]) { out.append(text, N - 1); }
  void piece(const char* text);
  void word(const char* text);
  void open(char opener, char closer, bool flat);
  // The separator and the line break before a member or an item.
  void next_entry();
  void before_value();
  void line(uint32_t level);
  void character(uint32_t unit);
  void code_point(uint32_t c);

  narrow_text& out;
  grow_list<block> blocks;
  bool named = false;
};

void json_out::piece(const char* text) {
  uint64_t n = 0;
  while (text[n])
    ++n;
  out.append(text, n);
}

void json_out::line(uint32_t level) {
  raw("\r\n");
  for (uint32_t i = 0; i < level; ++i)
    raw("  ");
}

void json_out::next_entry() {
  block& top = blocks[blocks.size() - 1];
  if (!top.empty)
    raw(",");
  if (!top.flat)
    line(blocks.size());
  else if (!top.empty)
    raw(" ");
  top.empty = false;
}

void json_out::before_value() {
  if (named)
    named = false;
  else if (blocks.size() > 0)
    next_entry();
}

json_out& json_out::name(const char* key) {
  next_entry();
  raw("\"");
  piece(key);
  raw("\": ");
  named = true;
  return *this;
}

void json_out::word(const char* text) {
  before_value();
  piece(text);
}

void json_out::ascii(const char* text) {
  before_value();
  raw("\"");
  piece(text);
  raw("\"");
}

void json_out::open(char opener, char closer, bool flat) {
  before_value();
  const char text[] = {opener};
  out.append(text, 1);
  const bool inner_flat = flat || (blocks.size() > 0 && blocks[blocks.size() - 1].flat);
  blocks.add() = block{closer, inner_flat, true};
}

void json_out::close() {
  const block top = blocks[blocks.size() - 1];
  blocks.remove_last();
  if (!top.empty && !top.flat)
    line(blocks.size());
  const char text[] = {top.closer};
  out.append(text, 1);
}

void json_out::number(int64_t value) {
  before_value();
  char digits[24];
  uint64_t n = 0;
  uint64_t magnitude = value < 0 ? 0u - static_cast<uint64_t>(value) : value;
  do {
    digits[sizeof digits - 1 - n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0)
    digits[sizeof digits - 1 - n++] = '-';
  out.append(digits + sizeof digits - n, n);
}

// The shortest text of a finite float: the fewest leading digits of its double's shortest
// digits (Grisu2), rounded down or up, that give back the float when read as digits × 10^k
// with k from -22 to 0, as the profile reader reads them (one correctly rounded division or
// none); else the double's own digits, which give back the double itself.
char* write_float(float value, char* buffer) {
  double magnitude = static_cast<double>(value);
  char* text = buffer;
  if (magnitude < 0.0) {
    *text++ = '-';
    magnitude = -magnitude;
  }
  if (magnitude == 0.0)
    return rapidjson::internal::dtoa(static_cast<double>(value), buffer);
  char digits[24];
  int length = 0;
  int exponent = 0;
  rapidjson::internal::Grisu2(magnitude, digits, &length, &exponent);
  const float target = static_cast<float>(magnitude);
  for (int n = 1; n < length && n <= 9; ++n) {
    int k = exponent + (length - n);
    if (k < -22 || k > 0)
      continue;
    uint64_t leading = 0;
    for (int i = 0; i < n; ++i)
      leading = leading * 10 + static_cast<uint64_t>(digits[i] - '0');
    const bool up_first = digits[n] >= '5';
    for (int pass = 0; pass < 2; ++pass) {
      uint64_t candidate = (pass == 0) == up_first ? leading + 1 : leading;
      const double back = static_cast<double>(candidate) / rapidjson::internal::Pow10(-k);
      if (static_cast<float>(back) != target)
        continue;
      while (candidate % 10 == 0 && k < 0) {
        candidate /= 10;
        ++k;
      }
      char reversed[24];
      int m = 0;
      do {
        reversed[m++] = static_cast<char>('0' + candidate % 10);
        candidate /= 10;
      } while (candidate != 0);
      for (int i = 0; i < m; ++i)
        text[i] = reversed[m - 1 - i];
      return rapidjson::internal::Prettify(text, m, k, 324);
    }
  }
  return rapidjson::internal::dtoa(static_cast<double>(value), buffer);
}

void json_out::real(float value) {
  if (!(value >= -FLT_MAX && value <= FLT_MAX)) {
    null();
    return;
  }
  before_value();
  char text[40];
  const char* const end = write_float(value, text);
  out.append(text, static_cast<uint64_t>(end - text));
}

void json_out::string(const wchar_t* text) {
  before_value();
  raw("\"");
  for (const wchar_t* p = text; *p; ++p) {
    const uint32_t unit = static_cast<uint16_t>(*p);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const uint32_t next = static_cast<uint16_t>(p[1]);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        code_point(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++p;
      } else {
        raw("\\ufffd");
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      raw("\\ufffd");
    } else {
      character(unit);
    }
  }
  raw("\"");
}

// One unit of the basic plane: escaped when JSON needs it or a reader could take it for a line
// end or a terminal control.
void json_out::character(uint32_t unit) {
  if (unit == '"') {
    raw("\\\"");
  } else if (unit == '\\') {
    raw("\\\\");
  } else if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit == 0x2028 || unit == 0x2029) {
    const char* const hex = "0123456789abcdef";
    const char escape[] = {'\\',
                           'u',
                           hex[(unit >> 12) & 0xF],
                           hex[(unit >> 8) & 0xF],
                           hex[(unit >> 4) & 0xF],
                           hex[unit & 0xF]};
    out.append(escape, sizeof escape);
  } else {
    code_point(unit);
  }
}

void json_out::code_point(uint32_t c) {
  char bytes[4];
  uint64_t n;
  if (c < 0x80) {
    bytes[0] = static_cast<char>(c);
    n = 1;
  } else if (c < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    n = 2;
  } else if (c < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    n = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (c >> 18));
    bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
    n = 4;
  }
  out.append(bytes, n);
}

// "volume", "mute" (null without a mute) and "channels".
void write_level(json_out& json, const report_level& level) {
  json.name("volume").number(level.volume);
  if (level.has_mute)
    json.name("mute").boolean(level.mute);
  else
    json.name("mute").null();
  json.name("channels").number(level.channels);
}

// The name of each role, by its number: role n is bit n of a role set.
constexpr const char* role_names[zolib::mxr::role_count] = {"console", "multimedia",
                                                            "communications"};

void write_reals(json_out& json, const grow_list<float>& values) {
  json.open_array(true);
  for (uint32_t i = 0; i < values.size(); ++i)
    json.real(values[i]);
  json.close();
}

// "level" (null when unread) and "channel_levels": a master's exact scalars.
void write_scalars(json_out& json, const report_level& level) {
  if (level.has_scalar)
    json.name("level").real(level.scalar);
  else
    json.name("level").null();
  json.name("channel_levels");
  write_reals(json, level.channel_levels);
}

// "db" and "ranges": a numbered control's exact levels, [min, max, step] for each channel.
void write_db_levels(json_out& json, const report_level& level) {
  json.name("db");
  write_reals(json, level.channel_levels);
  json.name("ranges").open_array(true);
  for (uint32_t i = 0; i < level.ranges.size(); ++i) {
    const report_range& range = level.ranges[i];
    json.open_array(true);
    json.real(range.min_db);
    json.real(range.max_db);
    json.real(range.step_db);
    json.close();
  }
  json.close();
}

void write_roles(json_out& json, uint32_t roles) {
  json.open_array(true);
  for (uint32_t role = 0; role < zolib::mxr::role_count; ++role)
    if (roles & (1u << role))
      json.ascii(role_names[role]);
  json.close();
}

// Each role's own device: its endpoint id, or null where the program follows the default; null
// for the whole where the platform could not tell.
void write_preferred(json_out& json, const report_session& session) {
  if (!session.preferred_known) {
    json.name("preferred_device").null();
    return;
  }
  json.name("preferred_device").open_object();
  for (uint32_t role = 0; role < zolib::mxr::role_count; ++role) {
    json.name(role_names[role]);
    if (session.preferred[role].length() != 0)
      json.string(session.preferred[role].text());
    else
      json.null();
  }
  json.close();
}

// The part at index and the parts below it; returns the index after them.
uint32_t write_part(json_out& json, const grow_list<report_part>& parts, uint32_t index) {
  const report_part& part = parts[index];
  json.open_object();
  json.name("name").string(part.name.text());
  json.name("id").number(part.local_id);
  json.name("kind").ascii(part.connector ? "connector" : "subunit");
  json.name("type").string(part.type.text());
  json.name("interfaces").open_array(true);
  for (uint32_t i = 0; i < part.interfaces.size(); ++i)
    json.string(part.interfaces[i]);
  json.close();
  json.name("parts").open_array();
  uint32_t next = index + 1;
  while (next < parts.size() && parts[next].depth > part.depth)
    next = write_part(json, parts, next);
  json.close();
  json.close();
  return next;
}

void write_device(json_out& json, const report_device& device) {
  json.open_object();
  json.name("id").string(device.id.text());
  json.name("name").string(device.name.text());
  json.name("flow").ascii(device.capture ? "recording" : "playback");
  json.name("default");
  write_roles(json, device.default_roles);
  if (device.has_master) {
    json.name("master").open_object(true);
    write_level(json, device.master);
    write_scalars(json, device.master);
    json.close();
  } else {
    json.name("master").null();
  }

  json.name("controls").open_array();
  for (uint32_t i = 0; i < device.controls.size(); ++i) {
    const report_control& control = device.controls[i];
    json.open_object(true);
    json.name("number").number(control.number);
    json.name("name").string(control.name.text());
    write_level(json, control.level);
    write_db_levels(json, control.level);
    json.close();
  }
  json.close();

  if (device.has_sessions) {
    json.name("sessions").open_array();
    for (uint32_t i = 0; i < device.sessions.size(); ++i) {
      const report_session& session = device.sessions[i];
      json.open_object(true);
      json.name("name").string(session.name.text());
      json.name("pid").number(session.pid);
      json.name("volume").number(session.volume);
      json.name("mute").boolean(session.mute);
      if (session.has_scalar)
        json.name("level").real(session.scalar);
      else
        json.name("level").null();
      write_preferred(json, session);
      json.close();
    }
    json.close();
  } else {
    json.name("sessions").null();
  }

  json.name("topology").open_array();
  uint32_t next = 0;
  while (next < device.topology.size())
    next = write_part(json, device.topology, next);
  json.close();
  json.close();
}

} // namespace

void write_report_json(const report_snapshot& snapshot, narrow_text& out) {
  json_out json(out);
  json.open_object();
  json.name("version").string(snapshot.version.text());
  json.name("devices").open_array();
  for (uint32_t i = 0; i < snapshot.devices.size(); ++i)
    write_device(json, snapshot.devices[i]);
  json.close();
  json.close();
  out.append("\r\n", 2);
}
