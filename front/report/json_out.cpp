/*
 * Builds JSON text straight into the caller's buffer, with a stack of open blocks that remembers
 * how each one closes, whether it runs on one line and whether it is still empty. Each value first
 * goes through before_value, which either follows a name already written or has next_entry put the
 * separator and line break. Strings are turned from UTF-16 into UTF-8 unit by unit, and floats get
 * the shortest text that reads back. Calls must nest: a name needs an open object, and each open
 * needs its close.
 */
#include "front/report/json_out.h"

#include "front/report/json_library.h"

#include <cfloat>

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

// Needs an open block. The second item of a flat array gives "[1, 2]"; elsewhere a comma and a new
// line go between the two.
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

// A name has already put the separator, so its value only clears the mark. A value outside all
// blocks gets nothing in front.
void json_out::before_value() {
  if (named)
    named = false;
  else if (blocks.size() > 0)
    next_entry();
}

// The key goes out unescaped, so it must hold nothing that JSON escapes.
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
  // Comes before the new block is added, so that the separator is counted in the outer block.
  before_value();
  const char text[] = {opener};
  out.append(text, 1);
  // Flatness is inherited: a line break in an inner block would split the outer one's line.
  const bool inner_flat = flat || (blocks.size() > 0 && blocks[blocks.size() - 1].flat);
  blocks.add() = block{closer, inner_flat, true};
}

void json_out::close() {
  // Copied, because the block is removed before its fields are used. After the removal the size is
  // the outer level, which lines the closer up with the line that opened it; an empty block closes
  // at once, as "{}".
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
  // Negated as unsigned, so that the lowest int64_t, which has no positive twin, does not
  // overflow. Digits fill the array from its end: -42 stores '2', '4', '-', and the last three
  // bytes are appended.
  uint64_t magnitude = value < 0 ? 0u - static_cast<uint64_t>(value) : value;
  do {
    digits[sizeof digits - 1 - n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0)
    digits[sizeof digits - 1 - n++] = '-';
  out.append(digits + sizeof digits - n, n);
}

namespace {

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
  // Takes the value itself, not the magnitude, so that -0.0, which the test above lets pass, keeps
  // its sign.
  if (magnitude == 0.0)
    return rapidjson::internal::dtoa(static_cast<double>(value), buffer);
  char digits[24];
  int length = 0;
  int exponent = 0;
  // The magnitude is digits × 10^exponent: 0.1f gives 10000000149011612 and -17. With n = 1, k is
  // -1 and 1 / 10 already gives the float back, so the text is 0.1.
  rapidjson::internal::Grisu2(magnitude, digits, &length, &exponent);
  const float target = static_cast<float>(magnitude);
  // Nine digits are enough to tell any two floats apart.
  for (int n = 1; n < length && n <= 9; ++n) {
    int k = exponent + (length - n);
    if (k < -22 || k > 0)
      continue;
    uint64_t leading = 0;
    for (int i = 0; i < n; ++i)
      leading = leading * 10 + static_cast<uint64_t>(digits[i] - '0');
    // Tries the nearer neighbour first: 0.7f starts 0.69999998, so for n = 1 the next digit 9
    // picks 7 before 6.
    const bool up_first = digits[n] >= '5';
    for (int pass = 0; pass < 2; ++pass) {
      uint64_t candidate = (pass == 0) == up_first ? leading + 1 : leading;
      const double back = static_cast<double>(candidate) / rapidjson::internal::Pow10(-k);
      if (static_cast<float>(back) != target)
        continue;
      // Rounding up can leave zeros at the end, as 9 becomes 10; 10 × 10^-1 turns into 1 × 10^0,
      // the same value.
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
  // Starts at buffer, not text: dtoa writes the sign again over the one already there.
  return rapidjson::internal::dtoa(static_cast<double>(value), buffer);
}

} // namespace

void json_out::real(float value) {
  // Written so that NaN, which fails every comparison, lands here too. The return must precede
  // before_value, which null calls itself.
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
      // Reading one unit ahead stays inside the text, as the closing NUL is no low half. D83D DE00
      // joins to U+1F600.
      const uint32_t next = static_cast<uint16_t>(p[1]);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        code_point(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++p;
      } else {
        raw("\\ufffd");
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      // Half a pair alone has no valid UTF-8 form.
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

// Expects no surrogate, which string filters out. U+20AC takes three bytes: E2 82 AC.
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
