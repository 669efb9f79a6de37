#include "mixer/volume_law.h"
#include "mixer/zo_mxr_ca.h"

namespace zolib::mxr {

zo_mxr::zo_ctl* zo_mxr_ca::zo_dev::get_control(uint32_t kind, uint32_t, uint32_t) {
  std::unique_ptr<zo_mxr_ca::zo_ctl> control(new zo_mxr_ca::zo_ctl(this));
  if (kind == select_master) {
    if (SUCCEEDED(endpoint->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                                     control->endpoint_volume.put_void())) &&
        control->endpoint_volume) {
      read_friendly_name(endpoint.get(), control->name);
      control->channels = 1;
    } else {
      control->endpoint_volume.reset();
    }
  }
  if (!control->endpoint_volume)
    return nullptr;
  return control.release();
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
  const float position = percent_to_position(percent);
  if (endpoint_volume) {
    endpoint_volume->SetMasterVolumeLevelScalar(position, nullptr);
    return true;
  }
  return false;
}

int32_t zo_mxr_ca::zo_ctl::get_volume() {
  if (!endpoint_volume)
    return 0;
  float position = 0.0f;
  endpoint_volume->GetMasterVolumeLevelScalar(&position);
  return position_to_percent(position);
}

bool zo_mxr_ca::zo_ctl::set_balance(int32_t percent) {
  if (percent < -100)
    percent = -100;
  if (percent > 100)
    percent = 100;
  balance = static_cast<float>(percent) / 100.0f;
  return true;
}

int32_t zo_mxr_ca::zo_ctl::get_balance() {
  return static_cast<int32_t>(balance * 100.0f);
}

bool zo_mxr_ca::zo_ctl::set_mute(bool mute) {
  if (endpoint_volume) {
    endpoint_volume->SetMute(mute ? TRUE : FALSE, nullptr);
    return true;
  }
  return false;
}

bool zo_mxr_ca::zo_ctl::get_mute() {
  if (!endpoint_volume)
    return false;
  BOOL muted = FALSE;
  endpoint_volume->GetMute(&muted);
  return muted != FALSE;
}

bool zo_mxr_ca::zo_ctl::is_own_notification(uint32_t, WPARAM) {
  return false;
}

} // namespace zolib::mxr
