#include "mixer/volume_law.h"
#include "mixer/zo_mxr_ca_ctl.h"
#include "mixer/zo_notify.h"
#include "topology/zo_unit_list.h"

namespace zolib::mxr {

namespace {

zo_com_ptr<IPart> part_by_id(IDeviceTopology* topology, uint32_t id) {
  zo_com_ptr<IPart> part;
  if (FAILED(topology->GetPartById(id, part.put())))
    part.reset();
  return part;
}

template <class T> void activate_on(IPart* part, zo_com_ptr<T>& target) {
  if (FAILED(part->Activate(CLSCTX_ALL, __uuidof(T), target.put_void())))
    target.reset();
}

// A channel's range; a failed read leaves 0 to 0 without a step.
level_range range_of(IAudioVolumeLevel* volume, UINT channel) {
  level_range range;
  volume->GetLevelRange(channel, &range.min_db, &range.max_db, &range.step_db);
  return range;
}

// A channel's level; 0 dB when the read fails.
float level_of(IAudioVolumeLevel* volume, UINT channel) {
  float level_db = 0.0f;
  volume->GetLevel(channel, &level_db);
  return level_db;
}

} // namespace

zo_mxr::zo_ctl* zo_mxr_ca::zo_dev::get_control(uint32_t kind, uint32_t, uint32_t code) {
  if (kind == select_session)
    return get_session_at(code);
  if (kind != select_master)
    return zo_units(this).get_control(code);
  std::unique_ptr<zo_mxr_ca::zo_ctl> control(new zo_mxr_ca::zo_ctl(this));
  if (FAILED(endpoint->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                                control->endpoint_volume.put_void())) ||
      !control->endpoint_volume)
    return nullptr;
  read_friendly_name(endpoint.get(), control->name);
  control->channels = 1;
  if (notify_window)
    control->watch_endpoint(notify_window);
  return control.release();
}

zo_mxr_ca::zo_ctl::zo_ctl(zo_mxr_ca::zo_dev* device) : device(device) {}

uint32_t zo_mxr_ca::zo_dev::get_unit_count(uint32_t) {
  return zo_unit_list(endpoint.get()).count();
}

zo_mxr::zo_units* zo_mxr_ca::zo_dev::get_units(uint32_t) {
  return new zo_mxr_ca::zo_units(this);
}

zo_mxr_ca::zo_units::zo_units(zo_mxr_ca::zo_dev* device)
    : device(device), list(device->endpoint.get()) {}

uint32_t zo_mxr_ca::zo_units::get_count() {
  return list.count();
}

zo_mxr::zo_ctl* zo_mxr_ca::zo_units::get_control(uint32_t number) {
  if (number >= list.count())
    return nullptr;
  std::unique_ptr<zo_mxr_ca::zo_ctl> control(new zo_mxr_ca::zo_ctl(device));
  const unit_entry& unit = list.entry(number);
  IDeviceTopology* const topology = list.get_topology();
  // Id 0 means that the unit has no such part, though a topology may hold a part of that id.
  if (unit.name_id != 0) {
    if (const zo_com_ptr<IPart> name_part = part_by_id(topology, unit.name_id))
      read_part_name(name_part.get(), control->name);
  }
  if (unit.volume_id != 0)
    control->take_volume_part(topology, unit.volume_id, device->notify_window);
  if (unit.mute_id != 0)
    control->take_mute_part(topology, unit.mute_id, device->notify_window);
  if (!control->volume_level && !control->audio_mute)
    return nullptr;
  return control.release();
}

void zo_mxr_ca::zo_ctl::take_volume_part(IDeviceTopology* topology, uint32_t id, HWND window) {
  volume_part = part_by_id(topology, id);
  if (!volume_part)
    return;
  activate_on(volume_part.get(), volume_level);
  if (!volume_level)
    return;
  UINT count = 0;
  volume_level->GetChannelCount(&count);
  channels = count;
  if (window)
    watch_part(volume_part.get(), __uuidof(IAudioVolumeLevel), volume_level.get(), volume_callback,
               window);
}

void zo_mxr_ca::zo_ctl::take_mute_part(IDeviceTopology* topology, uint32_t id, HWND window) {
  mute_part = part_by_id(topology, id);
  if (!mute_part)
    return;
  activate_on(mute_part.get(), audio_mute);
  if (audio_mute && window)
    watch_part(mute_part.get(), __uuidof(IAudioMute), audio_mute.get(), mute_callback, window);
}

const wchar_t* zo_mxr_ca::zo_ctl::get_name() {
  return name.text();
}

uint32_t zo_mxr_ca::zo_ctl::get_channels() {
  return channels;
}

zo_mxr::zo_dev* zo_mxr_ca::zo_ctl::get_device() {
  return device;
}

bool zo_mxr_ca::zo_ctl::set_volume(int32_t percent) {
  return send_volume(percent, 0);
}

bool zo_mxr_ca::zo_ctl::set_relative_volume(int32_t percent, int32_t direction) {
  return send_volume(percent, direction);
}

bool zo_mxr_ca::zo_ctl::send_volume(int32_t percent, int32_t direction) {
  const float position = percent_to_position(percent);
  if (endpoint_volume)
    return SUCCEEDED(endpoint_volume->SetMasterVolumeLevelScalar(position, nullptr));
  if (!volume_level)
    return false;
  IAudioVolumeLevel* const volume = volume_level.get();
  // Drivers keep only levels on their steps: the level sent is on one already, so that a
  // driver rounding the other way cannot undo a change. The present level is read only for
  // a relative change, which must move at least one step.
  const auto level_at = [&](float channel_position, const level_range& range, float current_db) {
    return step_toward(level_for(channel_position, range.min_db, range.max_db), current_db, range,
                       direction);
  };
  const level_range first = range_of(volume, 0);
  if (channels == 2) {
    // A positive balance lowers the first (left) channel, a negative one the second.
    float positions[2] = {position, position};
    if (balance > 0.0f)
      positions[0] = (1.0f - balance) * position;
    else if (balance < 0.0f)
      positions[1] = (1.0f + balance) * position;
    float levels[2];
    for (UINT channel = 0; channel < 2; ++channel) {
      const level_range range = channel == 0 ? first : range_of(volume, channel);
      levels[channel] =
          level_at(positions[channel], range, direction != 0 ? level_of(volume, channel) : 0.0f);
    }
    return SUCCEEDED(volume->SetLevelAllChannels(levels, 2, nullptr));
  }
  // Any other count ignores the balance: one level for all when the channels share a range,
  // else each channel its own.
  bool shared = true;
  for (UINT channel = 1; channel < channels && shared; ++channel)
    shared = range_of(volume, channel) == first;
  if (shared) {
    float loudest_db = 0.0f;
    if (direction != 0) {
      loudest_db = level_of(volume, 0);
      for (UINT channel = 1; channel < channels; ++channel) {
        const float level_db = level_of(volume, channel);
        if (level_db > loudest_db)
          loudest_db = level_db;
      }
    }
    return SUCCEEDED(volume->SetLevelUniform(level_at(position, first, loudest_db), nullptr));
  }
  bool all_taken = true;
  for (UINT channel = 0; channel < channels; ++channel) {
    const level_range range = channel == 0 ? first : range_of(volume, channel);
    const float level =
        level_at(position, range, direction != 0 ? level_of(volume, channel) : 0.0f);
    if (FAILED(volume->SetLevel(channel, level, nullptr)))
      all_taken = false;
  }
  return all_taken;
}

bool zo_mxr_ca::zo_ctl::read_position(float& position) {
  position = 0.0f;
  if (endpoint_volume)
    return SUCCEEDED(endpoint_volume->GetMasterVolumeLevelScalar(&position));
  if (!volume_level)
    return false;
  // The loudest channel counts, each within its own range.
  UINT count = 0;
  bool read = SUCCEEDED(volume_level->GetChannelCount(&count));
  for (UINT channel = 0; channel < count; ++channel) {
    level_range range;
    float level_db = 0.0f;
    read = SUCCEEDED(volume_level->GetLevelRange(channel, &range.min_db, &range.max_db,
                                                 &range.step_db)) &&
           SUCCEEDED(volume_level->GetLevel(channel, &level_db)) && read;
    const float r = position_of(level_db, range.min_db, range.max_db);
    if (r > position)
      position = r;
  }
  return read;
}

int32_t zo_mxr_ca::zo_ctl::get_volume() {
  if (!endpoint_volume && !volume_level)
    return 0;
  float position = 0.0f;
  read_position(position);
  return position_to_percent(position);
}

bool zo_mxr_ca::zo_ctl::read_state(int32_t& volume, bool& muted) {
  BOOL mute = FALSE;
  if (endpoint_volume) {
    if (FAILED(endpoint_volume->GetMute(&mute)))
      return false;
  } else if (audio_mute && FAILED(audio_mute->GetMute(&mute))) {
    return false;
  }
  float position = 0.0f;
  if ((endpoint_volume || volume_level) && !read_position(position))
    return false;
  muted = mute != FALSE;
  volume = position_to_percent(position);
  return true;
}

bool zo_mxr_ca::zo_ctl::set_balance(int32_t percent) {
  balance = balance_fraction(percent);
  return true;
}

int32_t zo_mxr_ca::zo_ctl::get_balance() {
  return balance_percent(balance);
}

bool zo_mxr_ca::zo_ctl::set_mute(bool mute) {
  const BOOL value = mute ? TRUE : FALSE;
  if (endpoint_volume)
    return SUCCEEDED(endpoint_volume->SetMute(value, nullptr));
  if (audio_mute)
    return SUCCEEDED(audio_mute->SetMute(value, nullptr));
  return false;
}

bool zo_mxr_ca::zo_ctl::has_mute() {
  return endpoint_volume || audio_mute;
}

bool zo_mxr_ca::zo_ctl::get_mute() {
  BOOL muted = FALSE;
  if (endpoint_volume)
    endpoint_volume->GetMute(&muted);
  else if (audio_mute)
    audio_mute->GetMute(&muted);
  return muted != FALSE;
}

uint32_t zo_mxr_ca::zo_ctl::get_process_id() {
  return 0;
}

} // namespace zolib::mxr
