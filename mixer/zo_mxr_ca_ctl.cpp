#include "mixer/volume_law.h"
#include "mixer/zo_audio_meter.h"
#include "mixer/zo_mxr_ca_ctl.h"
#include "mixer/zo_notify.h"

namespace zolib::mxr {

zo_com_ptr<IPart> part_by_id(IDeviceTopology* topology, uint32_t id) {
  zo_com_ptr<IPart> part;
  if (FAILED(topology->GetPartById(id, part.put())))
    part.reset();
  return part;
}

namespace {

template <class T> void activate_on(IPart* part, zo_com_ptr<T>& target) {
  if (FAILED(part->Activate(CLSCTX_ALL, __uuidof(T), target.put_void())))
    target.reset();
}

// A channel's range; false, with 0 to 0 without a step, when the read fails.
bool read_range(IAudioVolumeLevel* volume, UINT channel, level_range& range) {
  range = level_range();
  if (SUCCEEDED(volume->GetLevelRange(channel, &range.min_db, &range.max_db, &range.step_db)))
    return true;
  range = level_range();
  return false;
}

// A channel's level; false, with 0 dB, when the read fails.
bool read_level(IAudioVolumeLevel* volume, UINT channel, float& level_db) {
  level_db = 0.0f;
  if (SUCCEEDED(volume->GetLevel(channel, &level_db)))
    return true;
  level_db = 0.0f;
  return false;
}

// Every channel's range, and whether all share the first one's; false at the first read that
// fails.
bool read_ranges(IAudioVolumeLevel* volume, UINT channels, level_range* ranges, bool& shared) {
  shared = true;
  for (UINT channel = 0; channel < channels; ++channel) {
    if (!read_range(volume, channel, ranges[channel]))
      return false;
    shared = shared && ranges[channel] == ranges[0];
  }
  return true;
}

// Where a relative change starts: the position of the loudest channel, each in its own range;
// false at the first level that cannot be read.
bool read_loudest(IAudioVolumeLevel* volume, UINT channels, const level_range* ranges,
                  float& loudest) {
  loudest = 0.0f;
  for (UINT channel = 0; channel < channels; ++channel) {
    float level_db = 0.0f;
    if (!read_level(volume, channel, level_db))
      return false;
    const float r = position_of(level_db, ranges[channel].min_db, ranges[channel].max_db);
    if (r > loudest)
      loudest = r;
  }
  return true;
}

} // namespace

std::unique_ptr<zo_mxr::zo_ctl> zo_mxr_ca::zo_dev::get_control(uint32_t kind, uint32_t,
                                                               uint32_t code) {
  if (kind == select_session) {
    // One way to a session's control: from the listing that the pages and the report take.
    const std::unique_ptr<zo_mxr::zo_sessions> sessions = get_sessions(0);
    return sessions ? sessions->get_control(code) : nullptr;
  }
  if (kind != select_master)
    return get_units(0)->get_control(code);
  std::unique_ptr<zo_mxr_ca::zo_ctl> control(new zo_mxr_ca::zo_ctl(this));
  if (FAILED(endpoint->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                                control->endpoint_volume.put_void())) ||
      !control->endpoint_volume)
    return nullptr;
  read_friendly_name(endpoint.get(), control->name);
  control->channels = 1;
  if (notify_window)
    control->watch_endpoint(notify_window);
  return control;
}

zo_mxr_ca::zo_ctl::zo_ctl(zo_mxr_ca::zo_dev* device) : device(device) {}

bool zo_mxr_ca::zo_ctl::get_peak(float& peak) {
  peak = 0.0f;
  if (!endpoint_volume)
    return false;
  zo_com_ptr<zo_audio_meter> meter;
  if (FAILED(device->get_endpoint()->Activate(__uuidof(zo_audio_meter), CLSCTX_ALL, nullptr,
                                              meter.put_void())))
    return false;
  return read_peak(meter.get(), peak);
}

void zo_mxr_ca::zo_ctl::take_volume_part(IDeviceTopology* topology, uint32_t id, HWND window) {
  volume_part = part_by_id(topology, id);
  if (!volume_part)
    return;
  activate_on(volume_part.get(), volume_level);
  if (!volume_level)
    return;
  UINT count = 0;
  channels_read = SUCCEEDED(volume_level->GetChannelCount(&count));
  channels = channels_read ? count : 0;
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

LPCGUID zo_mxr_ca::zo_ctl::own_context() const {
  return event_context_for(device->get_notify_window());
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
    return SUCCEEDED(endpoint_volume->SetMasterVolumeLevelScalar(position, own_context()));
  return send_part_levels(position, direction);
}

bool zo_mxr_ca::zo_ctl::send_part_levels(float position, int32_t direction) {
  // A level goes out only when computed from a channel count, ranges and, for a relative
  // change, levels that were all read: a made-up range or level would send a made-up level.
  if (!volume_level || !channels_read || channels == 0)
    return false;
  IAudioVolumeLevel* const volume = volume_level.get();
  const std::unique_ptr<level_range[]> ranges(new level_range[channels]);
  bool shared = true;
  float loudest = 0.0f;
  if (!read_ranges(volume, channels, ranges.get(), shared) ||
      (direction != 0 && !read_loudest(volume, channels, ranges.get(), loudest)))
    return false;
  // Drivers keep only levels on their steps: the level sent is on one already, so that a
  // driver rounding the other way cannot undo a change. A relative change starts each channel
  // from the loudest channel's position in the channel's own range.
  const auto level_at = [&](float share, const level_range& range) {
    return step_toward(level_for(share * position, range.min_db, range.max_db),
                       level_for(share * loudest, range.min_db, range.max_db), range, direction);
  };
  if (channels == 2) {
    // A positive balance lowers the first (left) channel, a negative one the second.
    const float shares[2] = {balance > 0.0f ? 1.0f - balance : 1.0f,
                             balance < 0.0f ? 1.0f + balance : 1.0f};
    float levels[2] = {level_at(shares[0], ranges[0]), level_at(shares[1], ranges[1])};
    return SUCCEEDED(volume->SetLevelAllChannels(levels, 2, own_context()));
  }
  // Any other count ignores the balance: one level for all when the channels share a range,
  // else each channel its own, all in one call, so that the part takes every level or none.
  if (shared)
    return SUCCEEDED(volume->SetLevelUniform(level_at(1.0f, ranges[0]), own_context()));
  const std::unique_ptr<float[]> levels(new float[channels]);
  for (UINT channel = 0; channel < channels; ++channel)
    levels[channel] = level_at(1.0f, ranges[channel]);
  return SUCCEEDED(volume->SetLevelAllChannels(levels.get(), channels, own_context()));
}

int32_t zo_mxr_ca::zo_ctl::get_volume() {
  int32_t percent = 0;
  read_volume(percent);
  return percent;
}

bool zo_mxr_ca::zo_ctl::read_volume(int32_t& percent) {
  percent = 0;
  float position = 0.0f;
  bool read = true;
  if (endpoint_volume) {
    read = SUCCEEDED(endpoint_volume->GetMasterVolumeLevelScalar(&position));
    if (!read)
      position = 0.0f;
  } else if (volume_level) {
    // The loudest channel counts, each within its own range.
    UINT count = 0;
    read = SUCCEEDED(volume_level->GetChannelCount(&count));
    if (!read)
      count = 0;
    for (UINT channel = 0; channel < count; ++channel) {
      level_range range;
      float level_db = 0.0f;
      read = read_range(volume_level.get(), channel, range) && read;
      read = read_level(volume_level.get(), channel, level_db) && read;
      const float r = position_of(level_db, range.min_db, range.max_db);
      if (r > position)
        position = r;
    }
  } else {
    return false;
  }
  percent = position_to_percent(position);
  return read;
}

bool zo_mxr_ca::zo_ctl::read_state(int32_t& volume, bool& muted) {
  BOOL mute = FALSE;
  if (endpoint_volume) {
    if (FAILED(endpoint_volume->GetMute(&mute)))
      return false;
  } else if (audio_mute && FAILED(audio_mute->GetMute(&mute))) {
    return false;
  }
  int32_t percent = 0;
  if ((endpoint_volume || volume_level) && !read_volume(percent))
    return false;
  muted = mute != FALSE;
  volume = percent;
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
    return SUCCEEDED(endpoint_volume->SetMute(value, own_context()));
  if (audio_mute)
    return SUCCEEDED(audio_mute->SetMute(value, own_context()));
  return false;
}

bool zo_mxr_ca::zo_ctl::has_mute() {
  return endpoint_volume || audio_mute;
}

bool zo_mxr_ca::zo_ctl::get_mute() {
  // A mute that cannot be read reads as off, whatever the failed call left in the value: the
  // pages show that, and a toggle starts from it (read_state tells a watch the read failed).
  BOOL muted = FALSE;
  const HRESULT read = endpoint_volume ? endpoint_volume->GetMute(&muted)
                       : audio_mute    ? audio_mute->GetMute(&muted)
                                       : E_FAIL;
  return SUCCEEDED(read) && muted != FALSE;
}

uint32_t zo_mxr_ca::zo_ctl::get_process_id() {
  return 0;
}

bool zo_mxr_ca::zo_ctl::get_scalar(float& level) {
  level = 0.0f;
  return endpoint_volume && SUCCEEDED(endpoint_volume->GetMasterVolumeLevelScalar(&level));
}

bool zo_mxr_ca::zo_ctl::set_scalar(float level) {
  return endpoint_volume &&
         SUCCEEDED(endpoint_volume->SetMasterVolumeLevelScalar(level, own_context()));
}

uint32_t zo_mxr_ca::zo_ctl::get_level_channels() {
  if (endpoint_volume) {
    UINT count = 0;
    if (FAILED(endpoint_volume->GetChannelCount(&count)))
      return 0;
    return count;
  }
  return volume_level ? channels : 0;
}

bool zo_mxr_ca::zo_ctl::get_channel_level(uint32_t channel, float& level) {
  level = 0.0f;
  if (endpoint_volume)
    return SUCCEEDED(endpoint_volume->GetChannelVolumeLevelScalar(channel, &level));
  return volume_level && SUCCEEDED(volume_level->GetLevel(channel, &level));
}

bool zo_mxr_ca::zo_ctl::get_channel_range(uint32_t channel, float& min_db, float& max_db,
                                          float& step_db) {
  min_db = max_db = step_db = 0.0f;
  return volume_level &&
         SUCCEEDED(volume_level->GetLevelRange(channel, &min_db, &max_db, &step_db));
}

bool zo_mxr_ca::zo_ctl::set_channel_levels(const float* levels, uint32_t count) {
  if (count == 0)
    return false;
  if (volume_level) {
    // One call: the part takes every channel's level or none.
    const std::unique_ptr<float[]> sent(new float[count]);
    for (uint32_t channel = 0; channel < count; ++channel)
      sent[channel] = levels[channel];
    return SUCCEEDED(volume_level->SetLevelAllChannels(sent.get(), count, own_context()));
  }
  if (!endpoint_volume)
    return false;
  // The endpoint takes one channel at a time: the levels before go back when one is refused,
  // so that the master holds its old levels or the new ones, never a mix.
  const std::unique_ptr<float[]> before(new float[count]);
  for (uint32_t channel = 0; channel < count; ++channel) {
    before[channel] = 0.0f;
    if (FAILED(endpoint_volume->GetChannelVolumeLevelScalar(channel, &before[channel])))
      return false;
  }
  for (uint32_t channel = 0; channel < count; ++channel) {
    if (SUCCEEDED(
            endpoint_volume->SetChannelVolumeLevelScalar(channel, levels[channel], own_context())))
      continue;
    for (uint32_t back = 0; back < channel; ++back)
      endpoint_volume->SetChannelVolumeLevelScalar(back, before[back], own_context());
    return false;
  }
  return true;
}

} // namespace zolib::mxr
