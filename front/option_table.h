#pragma once

#include "front/command_state.h"
#include "front/commands/grammar.h"
#include "resources/resource_ids.h"

class page_builder;

// What an option does, given the run's state, the module of the string tables and the page
// builder made for it: it returns the argument's result and sets state.done when the run ends
// with it. An option that prints gives result_output_failed when the write fails.
using option_handler = uint32_t (*)(command_state& state, HINSTANCE module, page_builder& builder);

uint32_t option_help(command_state& state, HINSTANCE module, page_builder& builder);
uint32_t option_device_info(command_state& state, HINSTANCE module, page_builder& builder);
uint32_t option_device_map(command_state& state, HINSTANCE module, page_builder& builder);
uint32_t option_version(command_state& state, HINSTANCE module, page_builder& builder);
uint32_t option_dialog(command_state& state, HINSTANCE module, page_builder& builder);
uint32_t option_report(command_state& state, HINSTANCE module, page_builder& builder);
uint32_t option_sessions(command_state& state, HINSTANCE module, page_builder& builder);
uint32_t option_watch(command_state& state, HINSTANCE module, page_builder& builder);
uint32_t option_restore(command_state& state, HINSTANCE module, page_builder& builder);
uint32_t option_keep(command_state& state, HINSTANCE module, page_builder& builder);
uint32_t option_events(command_state& state, HINSTANCE module, page_builder& builder);
uint32_t option_hold(command_state& state, HINSTANCE module, page_builder& builder);

struct option_row {
  // The letter after "-", lower case (either case is taken); 0 on a command's help line.
  wchar_t letter;
  // The help line that the help page appends after the original option list (IDS_OPTIONS);
  // 0 for an option of that list.
  uint32_t help_id;
  // Null on a command's help line: front/commands/grammar.cpp runs the command.
  option_handler run;
};

// The options, and the help lines of the commands beyond the original set, in the order of the
// help page.
inline constexpr option_row option_table[] = {
    {L'h', 0, option_help},
    {L'd', 0, option_device_info},
    {L'm', 0, option_device_map},
    {L'v', 0, option_version},
    {L'i', 0, option_dialog},
    {0, IDS_HELP_CONTROL_NAME, nullptr},
    {L'j', IDS_HELP_REPORT, option_report},
    {L'a', IDS_HELP_SESSIONS, option_sessions},
    {0, IDS_HELP_DEFAULT, nullptr},
    {L'w', IDS_HELP_WATCH, option_watch},
    {L'r', IDS_HELP_RESTORE, option_restore},
    {0, IDS_HELP_OWN_DEVICE, nullptr},
    {L'k', IDS_HELP_KEEP, option_keep},
    {0, IDS_HELP_NEXT_DEVICE, nullptr},
    {0, IDS_HELP_FOCUS, nullptr},
    {L'e', IDS_HELP_EVENTS, option_events},
    {L'l', IDS_HELP_HOLD, option_hold},
};

// The option of a letter in either case; null when no option has it.
constexpr const option_row* find_option(wchar_t letter) {
  for (const option_row& row : option_table) {
    if (row.run && row.letter == ascii_lower(letter))
      return &row;
  }
  return nullptr;
}

// Every option's letter is a lower-case one that no other option has, so that either case
// finds it; a command's help line has a help id and no letter.
constexpr bool option_table_is_sound() {
  for (const option_row& row : option_table) {
    if (!row.run && (row.letter != 0 || row.help_id == 0))
      return false;
    if (row.run && (row.letter < L'a' || row.letter > L'z' || find_option(row.letter) != &row))
      return false;
  }
  return true;
}
static_assert(option_table_is_sound(), "an option letter is taken twice or not lower case");
