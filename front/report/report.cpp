/*
 * Fills a report snapshot from the live mixer: each device with its levels, controls, sessions and
 * topology. take_report_snapshot walks all devices and take_device_snapshot takes a single one;
 * both go through take_device, which hands levels to take_level and sessions to take_session. A
 * value that cannot be read does not stop the rest: it is left out, or a has_ flag tells that it
 * is missing. Lists are appended to, so entries are expected to come in fresh.
 */
#include "base/fixed_text.h"
#include "front/report/report.h"
#include "mixer/zo_each_device.h"
#include "resources/version.h"

#include <cfloat>
#include <memory>

using zolib::mxr::zo_mxr;

namespace {

// A level read as no number (NaN or infinite) is none that a profile can hold and give back:
// it counts as a level that could not be read.
bool is_number(float value) {
  return value >= -FLT_MAX && value <= FLT_MAX;
}

void read_level(zo_mxr::zo_ctl& control, report_level& level) {
  level.volume = control.get_volume();
  level.channels = control.get_channels();
  level.has_mute = control.has_mute();
  // Mute is asked only of a control that has one; without it the field is false and has_mute tells
  // why.
  level.mute = level.has_mute && control.get_mute();
  // The read must come first, as it fills the scalar that is_number tests. A refused number may
  // stay in the field, so only the flag tells whether it counts.
  level.has_scalar = control.get_scalar(level.scalar) && is_number(level.scalar);
  // Levels of some channels only would restore none: all or nothing.
  const uint32_t channels = control.get_level_channels();
  for (uint32_t channel = 0; channel < channels; ++channel) {
    float& read = level.channel_levels.add();
    if (!control.get_channel_level(channel, read) || !is_number(read)) {
      level.channel_levels = grow_list<float>();
      break;
    }
  }
  // Ranges stand apart from levels: either list can end up empty while the other is kept. If the
  // second of two channels fails, the first one's range goes too.
  for (uint32_t channel = 0; channel < channels; ++channel) {
    report_range& range = level.ranges.add();
    if (!control.get_channel_range(channel, range.min_db, range.max_db, range.step_db) ||
        !is_number(range.min_db) || !is_number(range.max_db) || !is_number(range.step_db)) {
      level.ranges = grow_list<report_range>();
      break;
    }
  }
}

} // namespace

void take_level(zo_mxr::zo_ctl& control, bool master, report_level& level) {
  read_level(control, level);
  // For anything but the master the peak is not even asked for, and has_peak is false.
  level.has_peak = master && control.get_peak(level.peak) && is_number(level.peak);
}

// With own null or a process id of 0, no role is asked and preferred_known stays as the item
// brought it. One failed role clears it, though the others are still asked.
void take_session(zo_mxr::zo_own_devs* own, bool capture, zo_mxr::zo_ctl& session,
                  report_session& item) {
  item.name.assign(session.get_name());
  item.pid = session.get_process_id();
  item.volume = session.get_volume();
  item.mute = session.get_mute();
  // A session whose process no longer runs its program has no choice to ask for. A role the
  // platform does not tell makes the whole choice unknown, never "follows the default".
  for (uint32_t role = 0; own && item.pid != 0 && role < zolib::mxr::role_count; ++role)
    if (!own->get_device(item.pid, capture, role, item.preferred[role]))
      item.preferred_known = false;
  item.has_scalar = session.get_scalar(item.scalar) && is_number(item.scalar);
  item.state = session.get_session_state();
  item.has_peak = session.get_peak(item.peak) && is_number(item.peak);
}

namespace {

void take_device(zo_mxr& mixer, zo_mxr::zo_own_devs* own, zo_mxr::zo_dev& device,
                 report_device& entry) {
  entry.id.assign(device.get_id());
  entry.name.assign(device.get_name());
  entry.capture = device.is_capture();
  entry.default_roles = mixer.get_default_roles(&device);

  // A device that gives no master control leaves has_master and the master level untouched.
  if (const std::unique_ptr<zo_mxr::zo_ctl> master =
          device.get_control(zolib::mxr::select_master, 0, 0)) {
    entry.has_master = true;
    take_level(*master, true, entry.master);
  }

  if (const std::unique_ptr<zo_mxr::zo_units> units = device.get_units(0)) {
    const uint32_t count = units->get_count();
    for (uint32_t number = 0; number < count; ++number) {
      const std::unique_ptr<zo_mxr::zo_ctl> control = units->get_control(number);
      if (!control)
        continue;
      // Added only once the control is there, so no blank entry is left. The number is the place
      // among the units, not in the list: if unit 1 of three is missing, the items carry 0 and 2.
      report_control& item = entry.controls.add();
      item.number = number;
      item.name.assign(control->get_name());
      take_level(*control, false, item.level);
    }
  }

  const std::unique_ptr<zo_mxr::zo_sessions> sessions = device.get_sessions(0);
  // Tells a device whose sessions could not be had from one that has none: the second has the flag
  // set and an empty list.
  entry.has_sessions = sessions != nullptr;
  const uint32_t listed = sessions ? sessions->get_count() : 0;
  for (uint32_t number = 0; number < listed; ++number) {
    const std::unique_ptr<zo_mxr::zo_ctl> session = sessions->get_control(number);
    if (!session)
      continue;
    // Relies on entry.capture being set above, since a program's own device is asked for by
    // direction.
    take_session(own, entry.capture, *session, entry.sessions.add());
  }

  device.take_topology(entry.topology);
}

} // namespace

bool take_report_snapshot(zo_mxr& mixer, report_snapshot& snapshot) {
  fixed_text<32> version;
  // Version parts 1, 2 and 3 give "1.2.3".
  version.put_decimal(QUARN_VERSION_MAJOR).put(L'.').put_decimal(QUARN_VERSION_MINOR);
  version.put(L'.').put_decimal(QUARN_VERSION_PATCH);
  snapshot.version.assign(version.text());

  const uint32_t count = mixer.get_device_count();
  // Null where the platform keeps no own devices: every session then follows the default.
  const std::unique_ptr<zo_mxr::zo_own_devs> own(count != 0 ? mixer.get_own_devices() : nullptr);
  // The own-devices object is only lent to each call, and its owner above outlives the walk. When
  // the walk fails, devices added until then stay in the snapshot, so the result must be checked
  // before it is used.
  const bool reached =
      zolib::mxr::for_each_device(mixer, count, [&](std::unique_ptr<zo_mxr::zo_dev> device) {
        take_device(mixer, own.get(), *device, snapshot.devices.add());
      });
  // Asked for only after a complete walk; otherwise has_other_devices keeps the value it came
  // with.
  if (reached)
    snapshot.has_other_devices = mixer.take_other_devices(snapshot.other_devices);
  return reached;
}

// Sets neither the version nor the other devices, which belong to the whole snapshot.
void take_device_snapshot(zo_mxr& mixer, zo_mxr::zo_dev& device, report_device& entry) {
  const std::unique_ptr<zo_mxr::zo_own_devs> own(mixer.get_own_devices());
  take_device(mixer, own.get(), device, entry);
}
