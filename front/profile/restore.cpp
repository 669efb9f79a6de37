#include "front/profile/restore.h"

#include "base/fixed_text.h"
#include "front/console.h"
#include "front/report/profile_reader.h"
#include "mixer/zo_each_device.h"

#include <cwchar>
#include <initializer_list>
#include <memory>

using zolib::mxr::zo_mxr;

namespace {

// A document larger than this is none that -j wrote.
constexpr uint64_t largest_source = 64ull << 20;

// The whole of the file, or of standard input for "-"; false when it cannot be read.
bool read_source(const wchar_t* source, narrow_text& out) {
  const bool standard_input = source[0] == L'-' && source[1] == L'\0';
  HANDLE file = standard_input ? GetStdHandle(STD_INPUT_HANDLE)
                               : CreateFileW(source, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr)
    return false;
  bool read = true;
  for (;;) {
    char chunk[16384];
    DWORD got = 0;
    if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
      // A pipe whose writer has gone is at its end.
      read = GetLastError() == ERROR_BROKEN_PIPE;
      break;
    }
    if (got == 0)
      break;
    if (out.length() + got > largest_source) {
      read = false;
      break;
    }
    out.append(chunk, got);
  }
  if (!standard_input)
    CloseHandle(file);
  return read;
}

} // namespace

// Appends prefix and the name in double quotes, each double quote in it doubled.
void append_quoted(wide_text& text, const wchar_t* prefix, const wchar_t* name) {
  text.append(prefix);
  text.append(L"\"");
  for (const wchar_t* at = name; *at; ++at) {
    const wchar_t unit[2] = {*at, L'\0'};
    text.append(unit);
    if (*at == L'"')
      text.append(unit);
  }
  text.append(L"\"");
}

void append_item(wide_text& what, const wchar_t* device, profile_item item, const wchar_t* name) {
  append_quoted(what, L"$", device);
  switch (item) {
  case profile_item::device:
    break;
  case profile_item::master:
    what.append(L" m");
    break;
  case profile_item::control:
    append_quoted(what, L" #", name);
    break;
  case profile_item::control_number:
    what.append(L" #");
    what.append(name);
    break;
  case profile_item::session:
    append_quoted(what, L" @", name);
    break;
  case profile_item::default_roles:
    what.append(L" *");
    break;
  }
}

void write_not_restored(command_state& state, HINSTANCE module, restore_outcome why,
                        const wchar_t* device, profile_item item, const wchar_t* name) {
  wide_text what;
  append_item(what, device, item, name);
  const wchar_t* const text = what.text();
  write_filled_line(state, module, static_cast<uint32_t>(why), &text, 1, true);
}

zo_mxr::zo_dev* profile_restorer::find_device(const report_device& saved, device_match match) {
  const size_t length = std::wcslen(saved.name.text());
  if (match == device_match::id ? !saved.has_id : length == 0)
    return nullptr;
  for (uint32_t i = 0; i < devices.size(); ++i) {
    open_device& entry = devices[i];
    if (entry.claimed)
      continue;
    zo_mxr::zo_dev& device = *entry.device;
    const bool flow = !saved.has_flow || device.is_capture() == saved.capture;
    bool same = false;
    if (match == device_match::id)
      same = std::wcscmp(device.get_id(), saved.id.text()) == 0;
    else if (match == device_match::name)
      same = flow && std::wcscmp(device.get_name(), saved.name.text()) == 0;
    else
      same = flow && std::wcsncmp(device.get_name(), saved.name.text(), length) == 0;
    if (same) {
      entry.claimed = true;
      return &device;
    }
  }
  return nullptr;
}

const wchar_t* profile_label(const report_device& saved) {
  return saved.name.text()[0] != L'\0' ? saved.name.text() : saved.id.text();
}

void profile_restorer::report(restore_outcome outcome, const wchar_t* device, profile_item item,
                              const wchar_t* name) {
  if (outcome == restore_outcome::done)
    return;
  write_not_restored(state, module, outcome, device, item, name);
  failed = true;
  if (outcome != restore_outcome::missing)
    refused = true;
}

void profile_restorer::device_line(zo_mxr::zo_dev& device) {
  last_line.assign(device.get_id());
  if (!write_device_line(state, device.get_name()))
    output_failed = true;
}

bool profile_restorer::status(zo_mxr::zo_ctl& control) {
  if (line_due) {
    device_line(*line_due);
    line_due = nullptr;
  }
  bool muted = false;
  int32_t volume = 0;
  if (!control.read_state(volume, muted))
    return false;
  if (!write_status_line(state, control.get_name(), volume, muted))
    output_failed = true;
  return true;
}

namespace {

// A master's exact channel levels, sent only when they moved, since each channel set anew
// recomputes the balance from levels already rounded.
restore_outcome master_channels(zo_mxr::zo_ctl& control, const report_level& saved,
                                uint32_t channels) {
  bool moved = false;
  for (uint32_t channel = 0; channel < channels; ++channel) {
    float level = 0.0f;
    if (!control.get_channel_level(channel, level))
      return restore_outcome::unreadable;
    moved = moved || level != saved.channel_levels[channel];
  }
  if (moved && !control.set_channel_levels(&saved.channel_levels[0], channels))
    return restore_outcome::refused;
  return restore_outcome::done;
}

} // namespace

restore_outcome profile_restorer::master_levels(zo_mxr::zo_ctl& control,
                                                const report_level& saved) {
  // Exact channel levels hold only for an endpoint of as many channels; else the scalar, or
  // the volume, stands alone.
  uint32_t channels = 0;
  if (saved.channel_levels.size() > 0) {
    channels = control.get_level_channels();
    if (channels == 0)
      return restore_outcome::unreadable;
    if (channels != saved.channel_levels.size())
      channels = 0;
  }
  if (!saved.has_scalar) {
    if (channels > 0)
      return master_channels(control, saved, channels);
    if (!saved.has_volume)
      // Channel levels for another count of channels, and nothing else, are not there to set.
      return saved.channel_levels.size() > 0 ? restore_outcome::missing : restore_outcome::done;
    return control.set_volume(saved.volume) ? restore_outcome::done : restore_outcome::refused;
  }
  // The exact scalar first, the channels after: setting the scalar keeps their balance. A
  // refused channel puts the scalar back, so it is read first.
  float before = 0.0f;
  if (channels > 0 && !control.get_scalar(before))
    return restore_outcome::unreadable;
  if (!control.set_scalar(saved.scalar))
    return restore_outcome::refused;
  if (channels == 0)
    return restore_outcome::done;
  const restore_outcome sent = master_channels(control, saved, channels);
  if (sent != restore_outcome::done)
    control.set_scalar(before);
  return sent;
}

restore_outcome profile_restorer::control_levels(zo_mxr::zo_ctl& control,
                                                 const report_level& saved) {
  if (!saved.has_volume && saved.channel_levels.size() == 0)
    return restore_outcome::done;
  // Either way the channel count and every range must be read: levels in dB hold only within
  // the ranges they were read in, and a volume is placed in them.
  const uint32_t channels = control.get_level_channels();
  if (channels == 0)
    return restore_outcome::unreadable;
  // Levels in dB written by hand come without ranges: one for each channel, or one for all.
  const bool by_hand = saved.ranges.size() == 0 && saved.channel_levels.size() > 0;
  bool exact = by_hand ? saved.channel_levels.size() == channels || saved.channel_levels.size() == 1
                       : saved.channel_levels.size() == channels && saved.ranges.size() == channels;
  for (uint32_t channel = 0; channel < channels; ++channel) {
    report_range range;
    if (!control.get_channel_range(channel, range.min_db, range.max_db, range.step_db))
      return restore_outcome::unreadable;
    if (by_hand) {
      const float db = saved.channel_levels[saved.channel_levels.size() == 1 ? 0 : channel];
      exact = exact && db >= range.min_db && db <= range.max_db;
      continue;
    }
    exact = exact && saved.ranges[channel].min_db == range.min_db &&
            saved.ranges[channel].max_db == range.max_db &&
            saved.ranges[channel].step_db == range.step_db;
  }
  if (!exact && !saved.has_volume)
    // Levels in dB that the control cannot take, and no volume beside them.
    return restore_outcome::refused;
  if (!exact)
    return control.set_volume(saved.volume) ? restore_outcome::done : restore_outcome::refused;
  grow_list<float> levels;
  for (uint32_t channel = 0; channel < channels; ++channel)
    levels.add() = saved.channel_levels[saved.channel_levels.size() == 1 ? 0 : channel];
  return control.set_channel_levels(&levels[0], channels) ? restore_outcome::done
                                                          : restore_outcome::refused;
}

void profile_restorer::restore_level(zo_mxr::zo_ctl& control, const report_level& saved,
                                     bool master, const wchar_t* device, const wchar_t* name,
                                     profile_item item) {
  restore_outcome outcome = master ? master_levels(control, saved) : control_levels(control, saved);
  // A saved mute that the control no longer reaches is not restored.
  if (saved.has_mute) {
    const restore_outcome mute = !control.has_mute()            ? restore_outcome::missing
                                 : control.set_mute(saved.mute) ? restore_outcome::done
                                                                : restore_outcome::refused;
    if (outcome == restore_outcome::done)
      outcome = mute;
  }
  if (!status(control) && outcome == restore_outcome::done)
    outcome = restore_outcome::unreadable;
  report(outcome, device, item, name);
}

profile_item control_item(const report_control& item, wide_text& name) {
  if (item.has_name) {
    name.assign(item.name.text());
    return profile_item::control;
  }
  fixed_text<12> number;
  number.put_decimal(item.number);
  name.assign(number.text());
  return profile_item::control_number;
}

bool profile_restorer::match_controls(zo_mxr::zo_dev& device, const report_device& saved,
                                      grow_list<std::unique_ptr<zo_mxr::zo_ctl>>& matched) {
  const std::unique_ptr<zo_mxr::zo_units> units = device.get_units(0);
  const uint32_t count = units ? units->get_count() : 0;
  grow_list<std::unique_ptr<zo_mxr::zo_ctl>> controls;
  // A control that does not open may be the one looked for: not found is then unknown.
  bool all_open = units && units->is_whole();
  for (uint32_t number = 0; number < count; ++number) {
    controls.add() = units->get_control(number);
    all_open = all_open && controls[number];
  }
  for (uint32_t i = 0; i < saved.controls.size(); ++i) {
    const report_control& item = saved.controls[i];
    // A control taken already is null: it cannot match twice.
    const auto same_name = [&](uint32_t number) {
      return controls[number] &&
             (!item.has_name || std::wcscmp(controls[number]->get_name(), item.name.text()) == 0);
    };
    uint32_t found = count;
    if (item.has_number && item.number < count && same_name(item.number))
      found = item.number;
    // A number alone names that control and no other.
    for (uint32_t number = 0; number < count && found == count && item.has_name; ++number)
      if (same_name(number))
        found = number;
    matched.add() = found < count ? std::move(controls[found]) : nullptr;
  }
  return all_open;
}

void profile_restorer::restore_controls(zo_mxr::zo_dev& device, const report_device& saved) {
  grow_list<std::unique_ptr<zo_mxr::zo_ctl>> matched;
  const bool all_open = match_controls(device, saved, matched);
  for (uint32_t i = 0; i < saved.controls.size(); ++i) {
    wide_text name;
    const profile_item named = control_item(saved.controls[i], name);
    if (!matched[i])
      report(all_open ? restore_outcome::missing : restore_outcome::unreadable, device.get_name(),
             named, name.text());
    else
      restore_level(*matched[i], saved.controls[i].level, false, device.get_name(), name.text(),
                    named);
  }
}

void profile_restorer::restore_session(zo_mxr::zo_ctl& session, const report_session& saved,
                                       const wchar_t* device) {
  bool sent = true;
  if (saved.has_scalar)
    sent = session.set_scalar(saved.scalar);
  else if (saved.has_volume)
    sent = session.set_volume(saved.volume);
  if (saved.has_mute && !session.set_mute(saved.mute))
    sent = false;
  restore_outcome outcome = sent ? restore_outcome::done : restore_outcome::refused;
  if (!status(session) && outcome == restore_outcome::done)
    outcome = restore_outcome::unreadable;
  report(outcome, device, profile_item::session, saved.name.text());
}

void pair_sessions(const grow_list<std::unique_ptr<zo_mxr::zo_ctl>>& live,
                   const report_device& saved, grow_list<session_pair>& pairs) {
  const uint32_t none = saved.sessions.size();
  // before[s]: the live sessions so far of the program whose first saved session is s.
  grow_list<uint32_t> before;
  for (uint32_t s = 0; s < none; ++s)
    before.add() = 0;
  for (uint32_t n = 0; n < live.size(); ++n) {
    session_pair& pair = pairs.add();
    pair.saved = none;
    if (!live[n])
      continue;
    uint32_t first = none;
    uint32_t nth = 0;
    for (uint32_t s = 0; s < none; ++s) {
      if (std::wcscmp(saved.sessions[s].name.text(), live[n]->get_name()) != 0)
        continue;
      if (first == none)
        first = s;
      if (nth++ == before[first])
        pair.saved = s;
    }
    if (first == none)
      continue;
    ++before[first];
    if (pair.saved == none) {
      pair.saved = first;
      pair.beyond = true;
    }
  }
}

void profile_restorer::restore_sessions(zo_mxr::zo_dev& device, const report_device& saved,
                                        session_choice* choice, bool quiet) {
  grow_list<std::unique_ptr<zo_mxr::zo_ctl>> sessions;
  const std::unique_ptr<zo_mxr::zo_sessions> listed = device.get_sessions(0);
  // A session that does not open may be the one looked for: not found is then unknown.
  bool all_open = listed != nullptr;
  for (uint32_t number = 0; listed && number < listed->get_count(); ++number) {
    sessions.add() = listed->get_control(number);
    all_open = all_open && sessions[number];
  }
  grow_list<session_pair> pairs;
  pair_sessions(sessions, saved, pairs);
  const uint32_t count = sessions.size();

  for (uint32_t i = 0; i < saved.sessions.size(); ++i) {
    const report_session& item = saved.sessions[i];
    zo_mxr::zo_ctl* session = nullptr;
    for (uint32_t number = 0; number < count && !session; ++number)
      if (!pairs[number].beyond && pairs[number].saved == i)
        session = sessions[number].get();
    if (!session) {
      if (!quiet)
        report(all_open ? restore_outcome::missing : restore_outcome::unreadable, device.get_name(),
               profile_item::session, item.name.text());
      continue;
    }
    if (choice && !choice->takes(*session))
      continue;
    restore_session(*session, item, device.get_name());
  }
  // Sessions of a program beyond those saved get its first saved session's level and mute.
  for (uint32_t number = 0; number < count && !output_failed; ++number) {
    if (!pairs[number].beyond || (choice && !choice->takes(*sessions[number])))
      continue;
    restore_session(*sessions[number], saved.sessions[pairs[number].saved], device.get_name());
  }
}

void profile_restorer::restore_levels(zo_mxr::zo_dev& device, const report_device& saved) {
  device_line(device);
  if (saved.has_master) {
    if (const std::unique_ptr<zo_mxr::zo_ctl> master =
            device.get_control(zolib::mxr::select_master, 0, 0))
      restore_level(*master, saved.master, true, device.get_name(), L"", profile_item::master);
    else
      // Every endpoint has a master: one that does not open could not be read.
      report(restore_outcome::unreadable, device.get_name(), profile_item::master);
  }
  restore_controls(device, saved);
}

void profile_restorer::restore_device(zo_mxr::zo_dev& device, const report_device& saved,
                                      session_choice* choice) {
  restore_levels(device, saved);
  restore_sessions(device, saved, choice, false);
}

void profile_restorer::restore_new_sessions(zo_mxr::zo_dev& device, const report_device& saved,
                                            session_choice& choice) {
  line_due = last_line_is(device) ? nullptr : &device;
  restore_sessions(device, saved, &choice, true);
  line_due = nullptr;
}

void profile_restorer::put_back_level(zo_mxr::zo_dev& device, zo_mxr::zo_ctl& control,
                                      const report_level& saved, bool master, const wchar_t* name,
                                      profile_item item) {
  line_due = last_line_is(device) ? nullptr : &device;
  restore_level(control, saved, master, device.get_name(), name, item);
  line_due = nullptr;
}

void profile_restorer::put_back_session(zo_mxr::zo_dev& device, zo_mxr::zo_ctl& session,
                                        const report_session& saved) {
  line_due = last_line_is(device) ? nullptr : &device;
  restore_session(session, saved, device.get_name());
  line_due = nullptr;
}

void profile_restorer::close() {
  last_line.clear();
  found.clear();
  devices.clear();
}

bool profile_restorer::pair(const report_snapshot& profile) {
  // The pairing's devices go before new ones open.
  close();
  reached = false;
  zo_mxr& mixer = *state.mixer;
  const uint32_t count = mixer.get_device_count();
  const bool listed =
      zolib::mxr::for_each_device(mixer, count, [&](std::unique_ptr<zo_mxr::zo_dev> device) {
        devices.add().device = std::move(device);
      });
  // A device that does not open may be one of the profile's: not found is then unknown.
  all_open = devices.size() == count;
  if (!listed && count == 0)
    return false;
  // Devices counted of which none opened reached nothing either, though each is named below.
  reached = listed;
  // Ids first, so that a device found by its name is never one that another has by its id;
  // exact names before the beginnings of names, so that "Headset" finds "Headset" whatever
  // comes before it.
  for (uint32_t i = 0; i < profile.devices.size(); ++i)
    found.add() = find_device(profile.devices[i], device_match::id);
  for (const device_match match : {device_match::name, device_match::beginning})
    for (uint32_t i = 0; i < profile.devices.size(); ++i)
      if (!found[i])
        found[i] = find_device(profile.devices[i], match);
  return true;
}

zo_mxr::zo_dev* profile_restorer::paired(uint32_t index) const {
  return index < found.size() ? found[index] : nullptr;
}

uint32_t profile_restorer::take_result() {
  const uint32_t result = output_failed ? result_output_failed
                          : failed      ? result_control_failed
                                        : result_ok;
  failed = false;
  output_failed = false;
  return result;
}

uint32_t profile_restorer::run(const report_snapshot& profile, session_choice* choice) {
  if (!pair(profile)) {
    // The audio services cannot be reached: nothing of the profile could be read.
    for (uint32_t i = 0; i < profile.devices.size(); ++i)
      report(restore_outcome::unreadable, profile_label(profile.devices[i]), profile_item::device);
    failed = true;
    return take_result();
  }
  for (uint32_t i = 0; i < profile.devices.size() && !output_failed; ++i) {
    if (found[i])
      restore_device(*found[i], profile.devices[i], choice);
    else
      report(all_open ? restore_outcome::missing : restore_outcome::unreadable,
             profile_label(profile.devices[i]), profile_item::device);
  }
  restore_defaults(profile, false);
  return take_result();
}

void profile_restorer::restore_defaults(const report_snapshot& profile, bool moved_only,
                                        default_gate* gate) {
  // Each role of a flow goes to the first device of the document that claims it and is there.
  uint32_t taken[2] = {0, 0};
  for (uint32_t i = 0; i < profile.devices.size() && !output_failed; ++i) {
    if (!found[i])
      continue;
    uint32_t& flow_taken = taken[found[i]->is_capture() ? 1 : 0];
    uint32_t roles = profile.devices[i].default_roles & ~flow_taken;
    flow_taken |= profile.devices[i].default_roles;
    if (moved_only && roles != 0)
      roles &= ~state.mixer->get_default_roles(found[i]);
    if (roles == 0 || (gate && !gate->may_move(i)))
      continue;
    if (!found[i]->make_default(roles))
      report(restore_outcome::refused, found[i]->get_name(), profile_item::default_roles);
    else if (!write_default_line(state, module, found[i]->get_name()))
      output_failed = true;
    // The next status line is no longer the device's.
    last_line.clear();
  }
}

uint32_t restore_profile(command_state& state, HINSTANCE module, const report_snapshot& profile) {
  return profile_restorer(state, module).run(profile);
}

uint32_t read_profile_source(command_state& state, HINSTANCE module, const wchar_t* source,
                             report_snapshot& profile) {
  narrow_text text;
  if (!read_source(source, text)) {
    write_filled_line(state, module, IDS_RESTORE_UNREADABLE, &source, 1, true);
    return result_control_failed;
  }
  profile_error error;
  if (!read_profile(text.text(), text.length(), profile, error)) {
    fixed_text<12> line;
    fixed_text<12> column;
    line.put_decimal(error.line);
    column.put_decimal(error.column);
    const wchar_t* const pieces[] = {line.text(), column.text()};
    write_filled_line(state, module, IDS_RESTORE_BAD_DOCUMENT, pieces, 2, true);
    return result_param_error;
  }
  return result_ok;
}

uint32_t run_restore(command_state& state, HINSTANCE module, const wchar_t* source) {
  report_snapshot profile;
  const uint32_t read = read_profile_source(state, module, source, profile);
  return read != result_ok ? read : restore_profile(state, module, profile);
}
