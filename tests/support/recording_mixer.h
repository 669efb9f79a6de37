#pragma once

#include "mixer/zo_mxr.h"

#include <string>
#include <vector>

// A mixer model that writes down every call in order, so that a test can check what a
// command asked of it. Each device and control writes into the mixer's log.
class recording_mixer : public zolib::mxr::zo_mxr {
public:
  struct settings {
    bool has_device = true; // get_device_by_name finds a device
    std::wstring device_name = L"Speakers";
    uint32_t control_limit = 5; // get_control yields null for a code at or above this
    int32_t volume = 40;        // what get_volume answers until set_volume changes it
    bool muted = false;
    std::wstring control_name = L"Master";
    // The platform refuses these changes: the calls answer false and change nothing.
    bool refuse_volume = false;
    bool refuse_balance = false;
    bool refuse_mute = false;
  };

  std::vector<std::string> log;
  settings config;

  class control : public zo_mxr::zo_ctl {
  public:
    control(recording_mixer& owner, zo_mxr::zo_dev* device) : owner(owner), device(device) {}
    ~control() override { owner.log.push_back("~control"); }
    const wchar_t* get_name() override {
      owner.log.push_back("get_name");
      return owner.config.control_name.c_str();
    }
    uint32_t get_channels() override { return 2; }
    zo_mxr::zo_dev* get_device() override { return device; }
    bool set_volume(int32_t percent) override {
      owner.log.push_back("set_volume(" + std::to_string(percent) + ")");
      if (owner.config.refuse_volume)
        return false;
      volume = percent < 0 ? 0 : percent > 100 ? 100 : percent;
      return true;
    }
    int32_t get_volume() override {
      owner.log.push_back("get_volume");
      return volume;
    }
    bool set_balance(int32_t percent) override {
      owner.log.push_back("set_balance(" + std::to_string(percent) + ")");
      return !owner.config.refuse_balance;
    }
    int32_t get_balance() override { return 0; }
    bool set_mute(bool mute) override {
      owner.log.push_back(std::string("set_mute(") + (mute ? "true" : "false") + ")");
      if (owner.config.refuse_mute)
        return false;
      muted = mute;
      return true;
    }
    bool get_mute() override {
      owner.log.push_back("get_mute");
      return muted;
    }
    bool is_own_notification(uint32_t, WPARAM) override { return false; }
    bool has_mute() override { return true; }

  private:
    recording_mixer& owner;
    zo_mxr::zo_dev* device;
    int32_t volume = owner.config.volume;
    bool muted = owner.config.muted;
  };

  class device : public zo_mxr::zo_dev {
  public:
    explicit device(recording_mixer& owner) : owner(owner) {}
    ~device() override { owner.log.push_back("~device"); }
    int32_t get_kind() override { return zolib::mxr::kind_core_audio; }
    const wchar_t* get_name() override {
      owner.log.push_back("device.get_name");
      return owner.config.device_name.c_str();
    }
    bool is_capture() override { return false; }
    uint32_t get_device_id_count() override { return 1; }
    uint32_t get_unit_count(uint32_t) override { return owner.config.control_limit; }
    zo_mxr::zo_ctl* get_control(uint32_t kind, uint32_t device_id, uint32_t code) override {
      owner.log.push_back("get_control(" + std::to_string(kind) + "," + std::to_string(device_id) +
                          "," + std::to_string(code) + ")");
      if (kind != zolib::mxr::select_master && code >= owner.config.control_limit)
        return nullptr;
      return new control(owner, this);
    }
    const wchar_t* get_id() override { return L"{0.0.0.00000000}.{recording}"; }
    zo_mxr::zo_units* get_units(uint32_t) override { return nullptr; }

  private:
    recording_mixer& owner;
  };

  int32_t get_kind() override { return zolib::mxr::kind_core_audio; }
  uint32_t get_device_count() override { return config.has_device ? 1 : 0; }
  zo_mxr::zo_dev* get_device_by_name(const wchar_t* name, HWND window) override {
    std::string entry = "get_device_by_name(";
    if (name) {
      for (const wchar_t* p = name; *p; ++p)
        entry += *p < 0x80 ? static_cast<char>(*p) : '?';
    } else {
      entry += "null";
    }
    entry += window ? ",window)" : ")";
    log.push_back(entry);
    return config.has_device ? new device(*this) : nullptr;
  }
  zo_mxr::zo_dev* get_device_by_index(uint32_t, HWND) override {
    return config.has_device ? new device(*this) : nullptr;
  }
  uint32_t get_default_roles(zo_dev*) override { return 0; }
};
