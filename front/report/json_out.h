#pragma once

#include "base/grow_list.h"
#include "base/texts.h"

#include <cstddef>
#include <cstdint>

// Appends JSON as UTF-8. Members and items of a block go on lines of their own,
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
