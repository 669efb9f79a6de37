#pragma once

#include "mixer/zo_mxr_ca.h"

namespace zolib::mxr {

// A control of a Core Audio device: its master (the endpoint volume), or a numbered control
// over the volume and mute parts of one topology unit. Levels go through the volume law.
class zo_mxr_ca::zo_ctl : public zo_mxr::zo_ctl {
public:
  // Both out of line: the callbacks are complete only where notifications are built.
  explicit zo_ctl(zo_mxr_ca::zo_dev* device);
  // Unregisters the callbacks before any interface goes.
  ~zo_ctl() override;

  const wchar_t* get_name() override;
  uint32_t get_channels() override;
  zo_mxr::zo_dev* get_device() override;
  bool set_volume(int32_t percent) override;
  bool set_relative_volume(int32_t percent, int32_t direction) override;
  int32_t get_volume() override;
  bool read_volume(int32_t& percent) override;
  bool set_balance(int32_t percent) override;
  int32_t get_balance() override;
  bool set_mute(bool mute) override;
  bool get_mute() override;
  // Each platform read must succeed: an endpoint that has gone answers
  // AUDCLNT_E_DEVICE_INVALIDATED, and its preset values are no state.
  bool read_state(int32_t& volume, bool& muted) override;
  // True for MM_MIXM_CONTROL_CHANGE whose wParam is an interface this control watches.
  bool is_own_notification(uint32_t message, WPARAM wparam) override;
  uint32_t get_process_id() override;
  bool has_mute() override;
  bool get_scalar(float& level) override;
  bool set_scalar(float level) override;
  uint32_t get_level_channels() override;
  bool get_channel_level(uint32_t channel, float& level) override;
  bool get_channel_range(uint32_t channel, float& min_db, float& max_db, float& step_db) override;
  bool set_channel_levels(const float* levels, uint32_t count) override;
  bool hears_changes() override;
  // A master's: the endpoint's IAudioMeterInformation, activated for the read.
  bool get_peak(float& peak) override;

private:
  friend class zo_mxr_ca::zo_dev;
  friend class zo_mxr_ca::zo_units;

  // The event context of its set calls (event_context_for its device's notify window).
  LPCGUID own_context() const;
  // Sets the percent: on the master as the endpoint's scalar, on a numbered control through
  // send_part_levels.
  bool send_volume(int32_t percent, int32_t direction);
  // Each channel's level of the volume part at the position in its own range, on its steps as
  // step_toward gives it for direction; false, sending nothing, when a read it needs fails.
  bool send_part_levels(float position, int32_t direction);
  // The volume and the mute part of a unit, taken from its topology: each takes the part of that
  // id and the interface it activates, and with a window watches that interface. The volume
  // part gives the channel count.
  void take_volume_part(IDeviceTopology* topology, uint32_t id, HWND window);
  void take_mute_part(IDeviceTopology* topology, uint32_t id, HWND window);
  // Each makes a change callback that posts to window, holds it and registers it.
  void watch_endpoint(HWND window);
  void watch_part(IPart* part, REFIID iid, IUnknown* watched, zo_com_ptr<zo_ctlchg_ntfy>& slot,
                  HWND window);

  // Members go in reverse order: the parts first, then the callbacks (unregistered already),
  // the interfaces on the parts after, the name last.
  zo_mxr_ca::zo_dev* device;
  wide_text name;
  uint32_t channels = 0;
  // Whether GetChannelCount answered: a control whose count is unknown is never sent a level.
  bool channels_read = false;
  float balance = 0.0f;
  zo_com_ptr<IAudioEndpointVolume> endpoint_volume;
  zo_com_ptr<IAudioVolumeLevel> volume_level;
  zo_com_ptr<IAudioMute> audio_mute;
  zo_com_ptr<zo_aepv_cb> endpoint_callback;
  zo_com_ptr<zo_ctlchg_ntfy> volume_callback;
  zo_com_ptr<zo_ctlchg_ntfy> mute_callback;
  zo_com_ptr<IPart> volume_part;
  zo_com_ptr<IPart> mute_part;
  // A registration of a callback succeeded.
  bool registered = false;
};

// The part of that id in topology; null when the topology gives none.
zo_com_ptr<IPart> part_by_id(IDeviceTopology* topology, uint32_t id);

} // namespace zolib::mxr
