#pragma once

#include <memory>

// The argument texts of a command line (GetCommandLineW's text), the program's path first.
//
// cmd, a shortcut, the Run box and the Task Scheduler hand the line over as it was typed, while
// programs that start quarn with a list of arguments quote each by the C runtime's rules. Both
// are read as they were meant:
// - The program's path, as Windows finds it: from a leading quote up to the next quote, else up
//   to the first blank (a space or a tab).
// - Every other argument begins at the next character that is no blank. One that begins with a
//   quote, or holds a backslash right before a quote, is read by the C runtime's rules: blanks
//   end it outside quotes, quotes open and close without being kept, "" inside quotes is one
//   quote, 2n backslashes before a quote are n backslashes and 2n+1 are n and a kept quote, other
//   backslashes stay as they are.
// - Any other argument is taken as typed, quotes and all, up to the first blank outside quotes,
//   so that $"NAME", #"NAME"= and @"NAME"= keep their quotes and their blanks.
// An unclosed quote runs to the end of the line. A line longer than a process's command line
// can be (32,767 units) is read up to that length.
// No platform call: the caller gives the line.
class command_line_arguments {
public:
  // line: null stands for an empty line; either gives one empty program path.
  explicit command_line_arguments(const wchar_t* line);
  command_line_arguments(const command_line_arguments&) = delete;
  command_line_arguments& operator=(const command_line_arguments&) = delete;

  // At least 1: the program's path.
  int count() const { return count_; }
  // count() texts, then a null, as argv.
  const wchar_t* const* values() const { return values_.get(); }

private:
  std::unique_ptr<wchar_t[]> text_;
  std::unique_ptr<const wchar_t*[]> values_;
  int count_ = 0;
};
