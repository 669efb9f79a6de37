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

zo_mxr::zo_dev* profile_restorer::find_device(const report_device& saved, bool by_name) {
  for (uint32_t i = 0; i < devices.size(); ++i) {
    open_device& entry = devices[i];
    if (entry.claimed)
      continue;
    zo_mxr::zo_dev& device = *entry.device;
    const bool same = by_name ? device.is_capture() == saved.capture &&
                                    std::wcscmp(device.get_name(), saved.name.text()) == 0
                              : std::wcscmp(device.get_id(), saved.id.text()) == 0;
    if (same) {
      entry.claimed = true;
      return &device;
    }
  }
  return nullptr;
}

void profile_restorer::not_restored(uint32_t message, const wchar_t* device,
                                    const wchar_t* selector, const wchar_t* name,
                                    const wchar_t* close) {
  wide_text what;
  for (const wchar_t* piece : {L"$\"", device, L"\"", selector, name, close})
    what.append(piece);
  const wchar_t* const text = what.text();
  write_filled_line(state, module, message, &text, 1, true);
  failed = true;
  if (message != IDS_RESTORE_MISSING)
    refused = true;
}

void profile_restorer::missing(const wchar_t* device, const wchar_t* selector, const wchar_t* name,
                               const wchar_t* close) {
  not_restored(IDS_RESTORE_MISSING, device, selector, name, close);
}

void profile_restorer::device_line(zo_mxr::zo_dev& device) {
  last_line = &device;
  if (!write_device_line(state, device.get_name()))
    output_failed = true;
}

void profile_restorer::status(zo_mxr::zo_ctl& control) {
  if (line_due) {
    device_line(*line_due);
    line_due = nullptr;
  }
  if (!write_status_line(state, control.get_name(), control.get_volume(), control.get_mute()))
    output_failed = true;
}

profile_restorer::levels profile_restorer::exact_levels(zo_mxr::zo_ctl& control,
                                                        const report_level& saved, bool master) {
  if (saved.channel_levels.size() == 0)
    return levels::none_saved;
  const uint32_t channels = control.get_level_channels();
  if (channels == 0)
    return levels::unreadable;
  if (saved.channel_levels.size() != channels)
    return levels::other_control;
  // Levels in dB hold only within the ranges they were read in. A control's levels are sent
  // whole; a master's channels only when they moved, since each channel set anew recomputes
  // the balance from levels already rounded.
  bool differ = !master;
  for (uint32_t channel = 0; channel < channels; ++channel) {
    if (!master) {
      report_range range;
      if (!control.get_channel_range(channel, range.min_db, range.max_db, range.step_db))
        return levels::unreadable;
      if (saved.ranges.size() != channels || saved.ranges[channel].min_db != range.min_db ||
          saved.ranges[channel].max_db != range.max_db ||
          saved.ranges[channel].step_db != range.step_db)
        return levels::other_control;
    }
    float level = 0.0f;
    if (!control.get_channel_level(channel, level) || level != saved.channel_levels[channel])
      differ = true;
  }
  if (differ && !control.set_channel_levels(&saved.channel_levels[0], channels))
    return levels::refused;
  return levels::sent;
}

void profile_restorer::restore_level(zo_mxr::zo_ctl& control, const report_level& saved,
                                     bool master, const wchar_t* device) {
  // A master's exact scalar first, its channels after: setting the scalar keeps their balance.
  // Where the saved levels are no exact levels of this control, its volume stands in.
  const bool scalar = master && saved.has_scalar;
  bool refusal = scalar && !control.set_scalar(saved.scalar);
  bool unread = false;
  switch (exact_levels(control, saved, master)) {
  case levels::sent:
    break;
  case levels::refused:
    refusal = true;
    break;
  case levels::unreadable:
    unread = true;
    break;
  case levels::none_saved:
  case levels::other_control:
    if (!scalar && !control.set_volume(saved.volume))
      refusal = true;
    break;
  }
  // A saved mute that the control no longer reaches is not restored.
  if (saved.has_mute && (!control.has_mute() || !control.set_mute(saved.mute)))
    refusal = true;
  status(control);
  if (refusal || unread)
    not_restored(refusal ? IDS_RESTORE_REFUSED : IDS_RESTORE_UNREAD, device,
                 master ? L" m" : L" #\"", master ? L"" : control.get_name(), master ? L"" : L"\"");
}

void profile_restorer::restore_controls(zo_mxr::zo_dev& device, const report_device& saved) {
  const std::unique_ptr<zo_mxr::zo_units> units = device.get_units(0);
  const uint32_t count = units ? units->get_count() : 0;
  grow_list<std::unique_ptr<zo_mxr::zo_ctl>> controls;
  for (uint32_t number = 0; number < count; ++number)
    controls.add() = units->get_control(number);
  grow_list<bool> claimed;
  for (uint32_t number = 0; number < count; ++number)
    claimed.add() = false;

  for (uint32_t i = 0; i < saved.controls.size(); ++i) {
    const report_control& item = saved.controls[i];
    const auto same_name = [&](uint32_t number) {
      return !claimed[number] && controls[number] &&
             std::wcscmp(controls[number]->get_name(), item.name.text()) == 0;
    };
    uint32_t found = count;
    if (item.number < count && same_name(item.number))
      found = item.number;
    for (uint32_t number = 0; number < count && found == count; ++number)
      if (same_name(number))
        found = number;
    if (found == count) {
      missing(device.get_name(), L" #\"", item.name.text(), L"\"");
      continue;
    }
    claimed[found] = true;
    restore_level(*controls[found], item.level, false, device.get_name());
  }
}

void profile_restorer::restore_sessions(zo_mxr::zo_dev& device, const report_device& saved,
                                        session_choice* choice, bool quiet) {
  grow_list<std::unique_ptr<zo_mxr::zo_ctl>> sessions;
  const std::unique_ptr<zo_mxr::zo_sessions> listed = device.get_sessions(0);
  for (uint32_t number = 0; listed && number < listed->get_count(); ++number)
    sessions.add() = listed->get_control(number);
  const uint32_t count = sessions.size();
  grow_list<bool> taken;
  for (uint32_t number = 0; number < count; ++number)
    taken.add() = false;

  // Sessions of one program go in order, the first saved one to the first live one; the live
  // ones beyond those saved take the program's first saved session.
  const auto restore_session = [&](zo_mxr::zo_ctl& session, const report_session& item) {
    if (choice && !choice->takes(session))
      return;
    bool refusal =
        item.has_scalar ? !session.set_scalar(item.scalar) : !session.set_volume(item.volume);
    if (!session.set_mute(item.mute))
      refusal = true;
    status(session);
    if (refusal)
      not_restored(IDS_RESTORE_REFUSED, device.get_name(), L" @\"", item.name.text(), L"\"");
  };
  for (uint32_t i = 0; i < saved.sessions.size(); ++i) {
    const report_session& item = saved.sessions[i];
    zo_mxr::zo_ctl* session = nullptr;
    for (uint32_t number = 0; number < sessions.size() && !session; ++number) {
      if (!taken[number] && sessions[number] &&
          std::wcscmp(sessions[number]->get_name(), item.name.text()) == 0) {
        taken[number] = true;
        session = sessions[number].get();
      }
    }
    if (!session) {
      if (!quiet)
        missing(device.get_name(), L" @\"", item.name.text(), L"\"");
      continue;
    }
    restore_session(*session, item);
  }
  for (uint32_t number = 0; number < count && !output_failed; ++number) {
    if (taken[number] || !sessions[number])
      continue;
    for (uint32_t i = 0; i < saved.sessions.size(); ++i) {
      if (std::wcscmp(sessions[number]->get_name(), saved.sessions[i].name.text()) == 0) {
        restore_session(*sessions[number], saved.sessions[i]);
        break;
      }
    }
  }
}

void profile_restorer::restore_levels(zo_mxr::zo_dev& device, const report_device& saved) {
  device_line(device);
  if (saved.has_master) {
    if (const std::unique_ptr<zo_mxr::zo_ctl> master =
            device.get_control(zolib::mxr::select_master, 0, 0))
      restore_level(*master, saved.master, true, device.get_name());
    else
      missing(device.get_name(), L" m");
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
  line_due = last_line == &device ? nullptr : &device;
  restore_sessions(device, saved, &choice, true);
  line_due = nullptr;
}

void profile_restorer::close() {
  last_line = nullptr;
  while (found.size() > 0)
    found.remove_last();
  while (devices.size() > 0)
    devices.remove_last();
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
  // Devices counted of which none opens leave each saved device missing below.
  if (!listed && count == 0)
    return false;
  // Devices counted of which none opened reached nothing either, though each is named below.
  reached = listed;
  // Ids first, so that a device found by its name is never one that another has by its id.
  for (uint32_t i = 0; i < profile.devices.size(); ++i)
    found.add() = find_device(profile.devices[i], false);
  for (uint32_t i = 0; i < profile.devices.size(); ++i)
    if (!found[i])
      found[i] = find_device(profile.devices[i], true);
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
  if (!pair(profile))
    return result_control_failed;
  for (uint32_t i = 0; i < profile.devices.size() && !output_failed; ++i) {
    if (found[i])
      restore_device(*found[i], profile.devices[i], choice);
    else
      missing(profile.devices[i].name.text());
  }
  for (uint32_t i = 0; i < profile.devices.size() && !output_failed; ++i) {
    const uint32_t roles = profile.devices[i].default_roles;
    if (!found[i] || roles == 0)
      continue;
    if (!found[i]->make_default(roles))
      not_restored(IDS_RESTORE_REFUSED, found[i]->get_name(), L" *");
    else if (!write_default_line(state, module, found[i]->get_name()))
      output_failed = true;
    // The next status line is no longer the device's.
    last_line = nullptr;
  }
  return take_result();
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
