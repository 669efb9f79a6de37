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
    // Names of the numbered controls by number; control_name for the master and the rest.
    std::vector<std::wstring> numbered_names;
    // The platform refuses these changes: the calls answer false and change nothing.
    bool refuse_volume = false;
    bool refuse_balance = false;
    bool refuse_mute = false;
    bool has_session = true;      // get_named_control finds the program
    bool default_refused = false; // make_default answers false
  };

  std::vector<std::string> log;
  settings config;

  // The name for the log, "?" for each unit beyond ASCII.
  static std::string ascii(const wchar_t* name) {
    std::string text;
    for (const wchar_t* p = name; *p; ++p)
      text += *p < 0x80 ? static_cast<char>(*p) : '?';
    return text;
  }

  class control : public zo_mxr::zo_ctl {
  public:
    control(recording_mixer& owner, zo_mxr::zo_dev* device, const std::wstring& name)
        : owner(owner), device(device), name(name) {}
    ~control() override { owner.log.push_back("~control"); }
    const wchar_t* get_name() override {
      owner.log.push_back("get_name");
      return name.c_str();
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
    bool set_relative_volume(int32_t percent, int32_t direction) override {
      owner.log.push_back("set_relative_volume(" + std::to_string(percent) + "," +
                          std::to_string(direction) + ")");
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
    uint32_t get_process_id() override { return 0; }
    bool has_mute() override { return true; }

  private:
    recording_mixer& owner;
    zo_mxr::zo_dev* device;
    std::wstring name;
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
      const std::vector<std::wstring>& names = owner.config.numbered_names;
      const bool named = kind != zolib::mxr::select_master && code < names.size();
      return new control(owner, this, named ? names[code] : owner.config.control_name);
    }
    bool get_session_count(uint32_t, uint32_t& count) override {
      count = 0;
      return false;
    }
    zo_mxr::zo_ctl* get_named_control(uint32_t kind, uint32_t device_id,
                                      const wchar_t* name) override {
      owner.log.push_back("get_named_control(" + std::to_string(kind) + "," +
                          std::to_string(device_id) + "," + ascii(name) + ")");
      return owner.config.has_session ? new control(owner, this, owner.config.control_name)
                                      : nullptr;
    }
    bool make_default(uint32_t roles) override {
      owner.log.push_back("make_default(" + std::to_string(roles) + ")");
      return !owner.config.default_refused;
    }
    const wchar_t* get_id() override { return L"{0.0.0.00000000}.{recording}"; }
    zo_mxr::zo_units* get_units(uint32_t) override { return nullptr; }

  private:
    recording_mixer& owner;
  };

  int32_t get_kind() override { return zolib::mxr::kind_core_audio; }
  uint32_t get_device_count() override { return config.has_device ? 1 : 0; }
  zo_mxr::zo_dev* get_device_by_name(const wchar_t* name, HWND window) override {
    std::string entry = "get_device_by_name(" + (name ? ascii(name) : "null");
    entry += window ? ",window)" : ")";
    log.push_back(entry);
    return config.has_device ? new device(*this) : nullptr;
  }
  zo_mxr::zo_dev* get_device_by_index(uint32_t, HWND) override {
    return config.has_device ? new device(*this) : nullptr;
  }
  uint32_t get_default_roles(zo_dev*) override { return 0; }
};
