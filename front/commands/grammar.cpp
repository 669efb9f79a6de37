#include "front/commands/grammar.h"

#include "dialog/zo_wnd_focus.h"
#include "front/console.h"
#include "front/commands/control_name.h"
#include "front/commands/next_device.h"
#include "mixer/zo_process_name.h"

#include <cstdint>
#include <cwchar>
#include <memory>

using zolib::mxr::select_master;
using zolib::mxr::select_number;
using zolib::mxr::select_program;
using zolib::mxr::select_session;

namespace {

bool is_blank(wchar_t unit) {
  return unit == L' ' || unit == L'\t';
}
bool is_digit(wchar_t unit) {
  return unit >= L'0' && unit <= L'9';
}
bool is_sign(wchar_t unit) {
  return unit == L'+' || unit == L'-';
}

// A sum of two levels or changes, held to the 32-bit range instead of wrapping.
int32_t saturated_sum(int32_t a, int32_t b) {
  const int64_t sum = static_cast<int64_t>(a) + b;
  return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum);
}

void skip_blanks(arg_cursor& cursor) {
  while (!cursor.at_end() && is_blank(cursor.peek()))
    cursor.advance();
}

// The component type of each type letter.
constexpr struct {
  wchar_t letter;
  uint32_t component;
} type_letters[] = {
    {L'w', zolib::mxr::component_wave_out},     {L's', zolib::mxr::component_synthesizer},
    {L'c', zolib::mxr::component_compact_disc}, {L'a', zolib::mxr::component_auxiliary},
    {L'l', zolib::mxr::component_line},
};

// The component type code of a lower-case type letter, or 0 for any other unit.
uint32_t component_for(wchar_t letter) {
  for (const auto& entry : type_letters)
    if (entry.letter == letter)
      return entry.component;
  return 0;
}

// The reader of both name forms. An unquoted session name also ends at "=", and only its
// closing quote is consumed, so that the "=" that must follow the name stays in the cursor.
bool read_name(arg_cursor& cursor, wchar_t (&buffer)[device_name_units], bool session) {
  const bool quoted = !cursor.at_end() && cursor.peek() == L'"';
  if (quoted)
    cursor.advance();
  wchar_t name[device_name_units];
  size_t kept = 0;
  size_t n = 0;
  bool found_end = false;
  while (n < cursor.remaining) {
    const wchar_t unit = cursor.next[n];
    // Within quotes, two double quotes stand for one, so that any name can be typed.
    if (quoted && unit == L'"' && n + 1 < cursor.remaining && cursor.next[n + 1] == L'"') {
      ++n;
    } else if (quoted ? unit == L'"'
                      : (is_blank(unit) || unit == L',' || unit == L';' || unit == L'"' ||
                         (session && unit == L'='))) {
      found_end = true;
      break;
    }
    if (kept < device_name_units - 1)
      name[kept++] = unit;
    ++n;
  }
  cursor.advance(found_end && (quoted || !session) ? n + 1 : n);
  if (n == 0)
    return false;
  wmemcpy(buffer, name, kept);
  buffer[kept] = L'\0';
  return true;
}

// Chooses the state's device and prints its line: 0, or the result that ends the argument.
uint32_t choose_device(command_state& state, arg_cursor& cursor) {
  wchar_t name[device_name_units] = {};
  if (!cursor.at_end() && cursor.peek() == L'$') {
    cursor.advance();
    read_device_name(cursor, name);
  }
  next_selection next;
  const next_parse parsed = parse_next_selection(name, next);
  if (parsed == next_parse::bad_list)
    return result_param_error;
  state.device = parsed == next_parse::next
                     ? find_next_device(*state.mixer, next)
                     : state.mixer->get_device_by_name(name[0] ? name : nullptr, nullptr);
  if (!state.device)
    return result_control_failed;
  // A later lookup of the same device (the watch's) goes by the id of the device chosen: the
  // next one after it would be another.
  state.device_query.assign(parsed == next_parse::next ? state.device->get_id() : name);
  if (!write_device_line(state, state.device->get_name()))
    return result_output_failed;
  return result_ok;
}

enum class selector_step { more_settings, control, named_control, rejected, failed, output_failed };

// Reads the number after "*" and gives its roles: all three without one, none for a number that
// names no role. A sign there begins a number that names none ("*-1"), not the next selector.
uint32_t read_roles(arg_cursor& cursor) {
  if (cursor.at_end() || !(is_digit(cursor.peek()) || is_sign(cursor.peek())))
    return zolib::mxr::role_all;
  if (is_sign(cursor.peek()))
    return 0;
  const uint32_t number = scan_digits(cursor);
  return number <= 2 ? 1u << number : 0;
}

// "*": the state's device becomes the default for the roles, and the line says so.
selector_step make_default(command_state& state, HINSTANCE module, arg_cursor& cursor) {
  const uint32_t roles = read_roles(cursor);
  if (roles == 0)
    return selector_step::rejected;
  if (!state.device->make_default(roles))
    return selector_step::failed;
  if (!write_default_line(state, module, state.device->get_name()))
    return selector_step::output_failed;
  return selector_step::more_settings;
}

// The first program that name selects under kind (select_session: the beginning of its session
// name; select_program: the whole of it), among the sessions of every device of the flow, as one
// session control; null when no session matches. The control's device goes into device, which
// must outlive the control.
std::unique_ptr<zolib::mxr::zo_mxr::zo_ctl>
find_program(zolib::mxr::zo_mxr& mixer, bool capture, uint32_t kind, const wchar_t* name,
             std::unique_ptr<zolib::mxr::zo_mxr::zo_dev>& device) {
  const uint32_t count = mixer.get_device_count();
  for (uint32_t index = 0; index < count; ++index) {
    device = mixer.get_device_by_index(index, nullptr);
    if (!device || device->is_capture() != capture)
      continue;
    if (std::unique_ptr<zolib::mxr::zo_mxr::zo_ctl> program =
            device->get_named_control(kind, 0, name))
      return program;
  }
  device.reset();
  return nullptr;
}

// Whether the device of the state stands for the system's default rather than one device:
// none named, or the default of a flow by its name.
bool follows_default(const command_state& state) {
  const wchar_t* const query = state.device_query.text();
  return !query[0] || std::wcscmp(query, L"__Out__") == 0 || std::wcscmp(query, L"__In__") == 0;
}

// "@NAME=*": the state's device becomes the program's own device for the roles, or, where the
// state's device is the default, the program follows the default again; the line says so.
selector_step assign_own_device(command_state& state, HINSTANCE module, arg_cursor& cursor) {
  const uint32_t roles = read_roles(cursor);
  if (roles == 0)
    return selector_step::rejected;
  const bool capture = state.device->is_capture();
  std::unique_ptr<zolib::mxr::zo_mxr::zo_dev> program_device;
  const std::unique_ptr<zolib::mxr::zo_mxr::zo_ctl> program = find_program(
      *state.mixer, capture, state.select_kind, state.control_name.text(), program_device);
  if (!program)
    return selector_step::failed;
  // A program known only by a name of its sessions has no process that would carry the choice.
  const uint32_t process_id = program->get_process_id();
  if (process_id == 0)
    return selector_step::failed;
  const std::unique_ptr<zolib::mxr::zo_mxr::zo_own_devs> own = state.mixer->get_own_devices();
  const bool reset = follows_default(state);
  if (!own ||
      !own->set_device(process_id, capture, roles, reset ? nullptr : state.device->get_id()))
    return selector_step::failed;
  if (!write_own_device_line(state, module, program->get_name(),
                             reset ? nullptr : state.device->get_name()))
    return selector_step::output_failed;
  return selector_step::more_settings;
}

// Acts on one selector unit; settings loop back, control selectors go on to the control. A
// control named in quotes after "#" leaves its name in name.
selector_step take_selector(command_state& state, HINSTANCE module, arg_cursor& cursor,
                            wchar_t (&name)[device_name_units]) {
  const wchar_t unit = ascii_lower(cursor.peek());
  cursor.advance();
  switch (unit) {
  case L'b':
    state.balance = scan_signed_number(cursor);
    return selector_step::more_settings;
  case L'd':
    state.device_id = scan_digits(cursor);
    return selector_step::more_settings;
  case L'*':
    return make_default(state, module, cursor);
  case L'm':
    state.select_kind = select_master;
    state.control_code = 0;
    return selector_step::control;
  case L'@': {
    state.select_kind = select_session;
    wchar_t name[device_name_units] = {};
    read_session_name(cursor, name);
    state.control_name.assign(name);
    if (!name[0] || cursor.at_end() || cursor.peek() != L'=')
      return selector_step::rejected;
    cursor.advance();
    // The program in front, by its whole name.
    if (std::wcscmp(name, L"__Focus__") == 0) {
      state.select_kind = select_program;
      if (!zolib::wnd::read_focus_program(zolib::mxr::read_process_image, state.control_name))
        return selector_step::failed;
    }
    if (!cursor.at_end() && cursor.peek() == L'*') {
      cursor.advance();
      return assign_own_device(state, module, cursor);
    }
    return selector_step::control;
  }
  case L'#':
    state.select_kind = select_number;
    if (!cursor.at_end() && cursor.peek() == L'"') {
      // An empty name would match any control: it names none.
      if (!read_device_name(cursor, name) || cursor.at_end() || cursor.peek() != L'=')
        return selector_step::rejected;
      cursor.advance();
      return selector_step::named_control;
    }
    state.control_code = scan_digits(cursor);
    if (cursor.at_end() || cursor.peek() != L'=')
      return selector_step::rejected;
    cursor.advance();
    return selector_step::control;
  default:
    if (const uint32_t code = component_for(unit)) {
      state.select_kind = select_number;
      state.control_code = code;
      return selector_step::control;
    }
    return selector_step::rejected;
  }
}

// Value, mute suffix and status line for the state's control: 0, or the result that ends the
// argument. A change the platform refused still prints the state the control reports, and then
// fails the argument.
uint32_t apply_to_control(command_state& state, arg_cursor& cursor) {
  zolib::mxr::zo_mxr::zo_ctl& control = *state.control;
  const size_t before = cursor.remaining;
  const wchar_t first = cursor.peek();
  const bool relative = is_sign(first);
  int32_t change = 0;
  bool unread = false;
  if (relative) {
    unread = !control.read_volume(state.volume);
    change = scan_signed_number(cursor);
    state.volume = saturated_sum(state.volume, change);
  } else {
    const uint32_t value = scan_digits(cursor);
    state.volume =
        value > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(value);
  }
  bool refused = false;
  const bool valued = cursor.remaining != before;
  // A change from a volume that could not be read would start from a made-up one: nothing is
  // sent, not even the mute.
  const bool unread_start = valued && relative && unread;
  if (unread_start) {
    refused = true;
  } else if (valued) {
    if (state.balance != 0 && !control.set_balance(state.balance))
      refused = true;
    // A change of 0 keeps the level as it is: sending the percent read would move it.
    const int32_t direction = change > 0 ? 1 : change < 0 ? -1 : 0;
    const bool sent = !relative        ? control.set_volume(state.volume)
                      : direction != 0 ? control.set_relative_volume(state.volume, direction)
                                       : true;
    if (!sent)
      refused = true;
  }

  if (!cursor.at_end() && !unread_start) {
    switch (cursor.peek()) {
    case L'+':
      refused = !control.set_mute(false) || refused;
      break;
    case L'-':
      refused = !control.set_mute(true) || refused;
      break;
    case L'!':
      refused = !control.set_mute(!control.get_mute()) || refused;
      break;
    default:
      break;
    }
  }

  // The line shows only what was read: a level or mute that cannot be read ends the argument
  // without one, after the change was made.
  bool muted = false;
  int32_t volume = 0;
  if (!control.read_state(volume, muted))
    return result_control_failed;
  if (!write_status_line(state, control.get_name(), volume, muted))
    return result_output_failed;
  return refused ? result_control_failed : result_ok;
}

} // namespace

bool read_device_name(arg_cursor& cursor, wchar_t (&buffer)[device_name_units]) {
  return read_name(cursor, buffer, false);
}

bool read_session_name(arg_cursor& cursor, wchar_t (&buffer)[device_name_units]) {
  return read_name(cursor, buffer, true);
}

uint32_t scan_digits(arg_cursor& cursor) {
  uint32_t value = 0;
  while (!cursor.at_end() && is_digit(cursor.peek())) {
    const uint32_t digit = static_cast<uint32_t>(cursor.peek() - L'0');
    value = value > (UINT32_MAX - digit) / 10u ? UINT32_MAX : value * 10u + digit;
    cursor.advance();
  }
  return value;
}

int32_t scan_signed_number(arg_cursor& cursor) {
  const arg_cursor start = cursor;
  const bool negative = !cursor.at_end() && cursor.peek() == L'-';
  if (!cursor.at_end() && is_sign(cursor.peek()))
    cursor.advance();
  const size_t before_digits = cursor.remaining;
  const uint32_t magnitude = scan_digits(cursor);
  if (cursor.remaining == before_digits) {
    cursor = start;
    return 0;
  }
  if (negative)
    return magnitude > 0x80000000u ? INT32_MIN : static_cast<int32_t>(0u - magnitude);
  return magnitude > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(magnitude);
}

uint32_t process_command(command_state& state, HINSTANCE module, const wchar_t* argument) {
  arg_cursor cursor{argument, std::wcslen(argument)};
  skip_blanks(cursor);
  if (!state.device) {
    if (const uint32_t result = choose_device(state, cursor))
      return result;
  }

  wchar_t control_name[device_name_units] = {};
  for (;;) {
    skip_blanks(cursor);
    if (cursor.at_end())
      return result_ok;
    switch (take_selector(state, module, cursor, control_name)) {
    case selector_step::more_settings:
      continue;
    case selector_step::rejected:
      return result_param_error;
    case selector_step::failed:
      return result_control_failed;
    case selector_step::output_failed:
      return result_output_failed;
    case selector_step::control:
      state.control =
          state.select_kind == select_session || state.select_kind == select_program
              ? state.device->get_named_control(state.select_kind, state.device_id,
                                                state.control_name.text())
              : state.device->get_control(state.select_kind, state.device_id, state.control_code);
      break;
    case selector_step::named_control:
      state.control =
          find_control_by_name(*state.device, state.device_id, control_name, state.control_code);
      break;
    }
    if (!state.control)
      return result_control_failed;
    if (!cursor.at_end())
      return apply_to_control(state, cursor);
    return result_ok;
  }
}
