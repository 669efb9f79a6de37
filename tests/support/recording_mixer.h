#pragma once

#include "mixer/zo_mxr.h"
#include "support/test_text.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// A mixer model that writes down every call in order, so that a test can check what a
// command asked of it. Each device and control writes into the mixer's log. By default it has
// one device; the pages list a machine of several (settings::machine).
class recording_mixer : public zolib::mxr::zo_mxr {
public:
  // A numbered control of a listed device.
  struct unit {
    const wchar_t* name;
    uint32_t channels;
  };
  // A device of the machine: its master has one channel, and each unit gives a control, or
  // none where the entry is null.
  struct listed_device {
    std::wstring name;
    bool opens = true; // get_device_by_index gives it
    bool has_master = true;
    std::vector<const unit*> units;
  };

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
    // The volume cannot be read: read_volume answers false (get_volume still answers volume).
    bool volume_unread = false;
    bool has_session = true;      // get_named_control finds the program
    bool default_refused = false; // make_default answers false
    // What has_device_map answers; the devices themselves append no map.
    bool device_map = true;
    // The devices that get_device_count and get_device_by_index list; empty: the one device
    // above, when has_device.
    std::vector<listed_device> machine;
  };

  recording_mixer() = default;
  explicit recording_mixer(settings config) : config(std::move(config)) {}

  std::vector<std::string> log;
  settings config;

  class control : public zo_mxr::zo_ctl {
  public:
    control(recording_mixer& owner, zo_mxr::zo_dev* device, const std::wstring& name,
            uint32_t channels = 2)
        : owner(owner), device(device), name(name), channels(channels) {}
    ~control() override { owner.log.push_back("~control"); }
    const wchar_t* get_name() override {
      owner.log.push_back("get_name");
      return name.c_str();
    }
    uint32_t get_channels() override { return channels; }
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
    // Logged as get_volume: the same read, which also tells whether it succeeded.
    bool read_volume(int32_t& percent) override {
      percent = get_volume();
      return !owner.config.volume_unread;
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
    // As a service that took every registration.
    bool hears_changes() override { return true; }
    uint32_t get_process_id() override { return 0; }
    bool has_mute() override { return true; }

  private:
    recording_mixer& owner;
    zo_mxr::zo_dev* device;
    std::wstring name;
    uint32_t channels;
    int32_t volume = owner.config.volume;
    bool muted = owner.config.muted;
  };

  // The numbered controls of a device from one get_units: each is made and logged as
  // get_control with select_number makes it, so a log shows which numbers were asked for.
  class units : public zo_mxr::zo_units {
  public:
    units(zo_mxr::zo_dev& device, uint32_t device_id, uint32_t count)
        : device(device), device_id(device_id), count(count) {}
    uint32_t get_count() override { return count; }
    std::unique_ptr<zo_mxr::zo_ctl> get_control(uint32_t number) override {
      return device.get_control(zolib::mxr::select_number, device_id, number);
    }

  private:
    zo_mxr::zo_dev& device;
    uint32_t device_id;
    uint32_t count;
  };

  // The configured device, or one of the machine's (listed).
  class device : public zo_mxr::zo_dev {
  public:
    explicit device(recording_mixer& owner, const listed_device* listed = nullptr)
        : owner(owner), listed(listed) {}
    ~device() override { owner.log.push_back("~device"); }
    const wchar_t* get_name() override {
      owner.log.push_back("device.get_name");
      return listed ? listed->name.c_str() : owner.config.device_name.c_str();
    }
    bool is_capture() override { return false; }
    uint32_t get_device_id_count() override { return 1; }
    std::unique_ptr<zo_mxr::zo_ctl> get_control(uint32_t kind, uint32_t device_id,
                                                uint32_t code) override {
      owner.log.push_back("get_control(" + std::to_string(kind) + "," + std::to_string(device_id) +
                          "," + std::to_string(code) + ")");
      if (listed)
        return listed_control(kind, code);
      if (kind != zolib::mxr::select_master && code >= owner.config.control_limit)
        return nullptr;
      const std::vector<std::wstring>& names = owner.config.numbered_names;
      const bool named = kind != zolib::mxr::select_master && code < names.size();
      return std::make_unique<control>(owner, this,
                                       named ? names[code] : owner.config.control_name);
    }
    std::unique_ptr<zo_mxr::zo_sessions> get_sessions(uint32_t) override { return nullptr; }
    std::unique_ptr<zo_mxr::zo_ctl> get_named_control(uint32_t kind, uint32_t device_id,
                                                      const wchar_t* name) override {
      owner.log.push_back("get_named_control(" + std::to_string(kind) + "," +
                          std::to_string(device_id) + "," + ascii(name) + ")");
      if (!owner.config.has_session)
        return nullptr;
      return std::make_unique<control>(owner, this, owner.config.control_name);
    }
    bool make_default(uint32_t roles) override {
      owner.log.push_back("make_default(" + std::to_string(roles) + ")");
      return !owner.config.default_refused;
    }
    const wchar_t* get_id() override {
      return listed ? listed->name.c_str() : L"{0.0.0.00000000}.{recording}";
    }
    std::unique_ptr<zo_mxr::zo_units> get_units(uint32_t device_id) override {
      owner.log.push_back("get_units(" + std::to_string(device_id) + ")");
      return std::make_unique<units>(*this, device_id,
                                     listed ? static_cast<uint32_t>(listed->units.size())
                                            : owner.config.control_limit);
    }

  private:
    std::unique_ptr<zo_mxr::zo_ctl> listed_control(uint32_t kind, uint32_t code) {
      if (kind == zolib::mxr::select_master) {
        if (!listed->has_master)
          return nullptr;
        return std::make_unique<control>(owner, this, listed->name, 1);
      }
      if (code >= listed->units.size() || !listed->units[code])
        return nullptr;
      return std::make_unique<control>(owner, this, listed->units[code]->name,
                                       listed->units[code]->channels);
    }

    recording_mixer& owner;
    const listed_device* listed;
  };

  bool has_device_map() override { return config.device_map; }
  uint32_t get_device_count() override {
    if (!config.machine.empty())
      return static_cast<uint32_t>(config.machine.size());
    return config.has_device ? 1 : 0;
  }
  std::unique_ptr<zo_mxr::zo_dev> get_device_by_name(const wchar_t* name, HWND window) override {
    std::string entry = "get_device_by_name(" + (name ? ascii(name) : "null");
    entry += window ? ",window)" : ")";
    log.push_back(entry);
    return opened_device();
  }
  std::unique_ptr<zo_mxr::zo_dev> get_device_by_index(uint32_t index, HWND) override {
    if (config.machine.empty())
      return opened_device();
    if (index >= config.machine.size() || !config.machine[index].opens)
      return nullptr;
    return std::make_unique<device>(*this, &config.machine[index]);
  }
  uint32_t get_default_roles(zo_dev*) override { return 0; }

private:
  // The configured device, when has_device.
  std::unique_ptr<zo_mxr::zo_dev> opened_device() {
    if (!config.has_device)
      return nullptr;
    return std::make_unique<device>(*this);
  }
};
