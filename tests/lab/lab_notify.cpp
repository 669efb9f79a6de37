#include "lab_notify.h"

#include "lab_change_source.h"

#include "mixer/zo_com.h"
#include "tests/support/file_bytes.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace lab {
namespace {

using fakes::fake_device;
using fakes::fake_endpoint_volume;
using fakes::fake_part;
using fakes::fake_topology;
using nlohmann::json;

// A waiting thread looks at the change counter this often even without a signal: with several
// waiting processes, one may reset the event before another has seen it.
constexpr DWORD poll_ms = 250;

json read_state_file(const std::wstring& path) {
  std::string bytes;
  if (!read_file_bytes(path, bytes, FILE_SHARE_READ | FILE_SHARE_DELETE))
    return json::object();
  json state = json::parse(bytes, nullptr, false);
  return state.is_object() ? state : json::object();
}

void report(const std::string& text) {
  const std::string line = "quarn lab: " + text + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written,
            nullptr);
}

bool starts_with(const char* text, const char* start) {
  return std::string(text).rfind(start, 0) == 0;
}

// One callback registered on a double of this process, with a reference of its own, so that a
// control that unregisters and releases it meanwhile cannot pull it from under the thread. Shared
// by the registry and the thread's copy of it: the reference goes with the last of them.
struct registration {
  zolib::zo_com_ptr<IAudioEndpointVolumeCallback> endpoint;
  // The device of the endpoint volume it is registered on, and the device's count of departures
  // when that volume was made: one whose device went since hears nothing more. Not the volume
  // itself, which goes at its last release, perhaps before the registry is taken anew.
  const fake_device* device = nullptr;
  unsigned generation = 0;
  zolib::zo_com_ptr<IControlChangeNotify> part;
  zolib::zo_com_ptr<IMMNotificationClient> client;
  zolib::zo_com_ptr<IAudioSessionNotification> sessions;
  // The events of one session (section "sessions", its key the session's name).
  zolib::zo_com_ptr<IAudioSessionEvents> session_events;
  // The manager the session notification is registered on.
  const fakes::fake_session_manager* manager = nullptr;
  std::string section; // "devices" or "parts"
  std::string key;
  UINT channels = 0;
};
using registrations = std::vector<std::shared_ptr<const registration>>;

class notifier {
public:
  notifier(lab& lab, const lab_paths& paths)
      : lab_(lab), state_path_(paths.state),
        event_(CreateEventW(nullptr, TRUE, FALSE,
                            state_object_name(L"changes", paths.state).c_str())) {}
  notifier(const notifier&) = delete;
  notifier& operator=(const notifier&) = delete;
  ~notifier() {
    if (event_)
      CloseHandle(event_);
  }

  // Every process: a change was kept (or will be written when its transaction ends).
  void changed() {
    if (event_)
      SetEvent(event_);
  }

  // On the program's thread, before a call on a double acts.
  void on_call(const char* name, const std::shared_ptr<notifier>& self) {
    if (starts_with(name, "IAudioEndpointVolume::RegisterControlChangeNotify") ||
        starts_with(name, "IPart::RegisterControlChangeCallback") ||
        starts_with(name, "IMMDeviceEnumerator::RegisterEndpointNotificationCallback") ||
        starts_with(name, "IAudioSessionManager2::RegisterSessionNotification") ||
        starts_with(name, "IAudioSessionControl::RegisterAudioSessionNotification")) {
      // Seen before it acts: the registry follows at the next call.
      registry_stale_ = true;
      if (!thread_started_)
        start(self);
    } else if (starts_with(name, "IAudioEndpointVolume::UnregisterControlChangeNotify") ||
               starts_with(name, "IPart::UnregisterControlChangeCallback") ||
               starts_with(name, "IMMDeviceEnumerator::UnregisterEndpointNotificationCallback") ||
               starts_with(name, "IAudioSessionManager2::UnregisterSessionNotification") ||
               starts_with(name, "IAudioSessionControl::UnregisterAudioSessionNotification")) {
      registry_stale_ = true;
    } else if (registry_stale_) {
      registry_stale_ = false;
      refresh_registry();
    }
    if (reload_needed_.exchange(false))
      guarded([&] { lab_.state().reload(); });
  }

private:
  template <class Work> void guarded(Work&& work) {
    // Runs inside a platform call of the program under test, or on the lab's thread: nothing
    // may escape.
    try {
      work();
    } catch (const std::exception& error) {
      report(error.what());
    }
  }

  // The first registration: the process has left its transaction already (the lab saw the same
  // call first). What the doubles hold and what the thread compares with come from one reading
  // of the file, under the lock.
  void start(const std::shared_ptr<notifier>& self) {
    thread_started_ = true;
    guarded([&] {
      lab_.state().locked([&] {
        seen_ = read_state_file(state_path_);
        lab_.state().reload();
        // What a session that no reading names yet was when the thread started.
        for (const auto& [key, session] : lab_.sessions.by_name)
          if (session->absent)
            absent_at_start_.insert(key);
      });
    });
    // The thread keeps this module loaded until the process ends: COM may free the lab's DLL
    // while it waits.
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&start_change_notifications), &module);
    auto* held = new std::shared_ptr<notifier>(self);
    HANDLE thread = CreateThread(nullptr, 0, &notifier::thread_main, held, 0, nullptr);
    if (thread)
      CloseHandle(thread);
    else
      delete held;
  }

  static DWORD WINAPI thread_main(void* parameter) {
    const std::shared_ptr<notifier> self = *static_cast<std::shared_ptr<notifier>*>(parameter);
    delete static_cast<std::shared_ptr<notifier>*>(parameter);
    self->wait_for_changes();
    return 0;
  }

  // Runs until the process ends.
  void wait_for_changes() {
    for (;;) {
      if (!event_ || WaitForSingleObject(event_, poll_ms) == WAIT_FAILED)
        Sleep(poll_ms);
      // Before the reading: a change signalled after it wakes the next round.
      if (event_)
        ResetEvent(event_);
      json now;
      // The lock waits for a changing process to write its transaction.
      guarded([&] { lab_.state().locked([&] { now = read_state_file(state_path_); }); });
      if (now.is_null() || now.value("changes", json()) == seen_.value("changes", json()))
        continue;
      const json before = seen_;
      seen_ = now;
      // The doubles of this process take the new state before the program reads them.
      reload_needed_ = true;
      notify(before, now);
    }
  }

  static bool differs(const json& before, const json& now, const std::string& section,
                      const std::string& key) {
    const auto was = before.find(section);
    if (was == before.end() || !was->is_object() || !was->contains(key))
      return true;
    return (*was)[key] != now[section][key];
  }

  void notify(const json& before, const json& now) {
    registrations registered;
    {
      const std::lock_guard<std::mutex> hold(registry_lock_);
      registered = registry_;
    }
    // Devices that went invalidate what they handed out before anyone hears of it.
    const std::vector<moved_device> moved = devices_that_moved(before, now);
    for (const std::shared_ptr<const registration>& entry : registered) {
      const registration& one = *entry;
      if (one.client) {
        notify_client(*one.client.get(), before, now, moved);
        continue;
      }
      if (one.sessions) {
        notify_sessions(one, before, now);
        continue;
      }
      if (one.session_events) {
        notify_session_events(*one.session_events.get(), before, now, one.key);
        continue;
      }
      const auto section = now.find(one.section);
      if (section == now.end() || !section->is_object() || !section->contains(one.key) ||
          !differs(before, now, one.section, one.key))
        continue;
      const json& state = (*section)[one.key];
      if (one.endpoint && one.device->generation() == one.generation) {
        notify_endpoint(*one.endpoint.get(), state, one.channels);
      } else if (one.part) {
        const fakes::change_source source = source_in(state);
        one.part->OnNotify(source.sender, source.context_pointer());
      }
    }
  }

  // A device's field in a reading of the state file; `otherwise` where the reading lacks it.
  static json device_field(const json& file, const std::string& key, const char* field,
                           const json& otherwise) {
    const auto devices = file.find("devices");
    if (devices == file.end() || !devices->is_object() || !devices->contains(key) ||
        !(*devices)[key].is_object())
      return otherwise;
    return (*devices)[key].value(field, otherwise);
  }

  static bool names_device(const json& file, const std::string& key) {
    const auto devices = file.find("devices");
    return devices != file.end() && devices->is_object() && devices->contains(key);
  }

  // A device whose state or count of departures differs from the last reading.
  struct moved_device {
    const fake_device* device;
    DWORD state;
  };

  // The devices that moved since the last reading. What a device handed out before a departure
  // is invalid from here on, before any client hears of it (the count of departures is atomic);
  // the rest of its state reaches the program's doubles at its next call.
  std::vector<moved_device> devices_that_moved(const json& before, const json& now) {
    std::vector<moved_device> moved;
    const auto devices = now.find("devices");
    if (devices == now.end() || !devices->is_object())
      return moved;
    for (auto entry = devices->begin(); entry != devices->end(); ++entry) {
      fake_device* device = lab_.device_named(entry.key());
      if (!device)
        continue;
      const json state = device_field(now, entry.key(), "state", "active");
      const json departures = device_field(now, entry.key(), "generation", 0u);
      // A device that no reading named yet is in its setup's state; one named without a
      // state is active.
      const json state_before = names_device(before, entry.key())
                                    ? device_field(before, entry.key(), "state", "active")
                                    : json(device_state_name(device->state));
      if (state_before == state &&
          device_field(before, entry.key(), "generation", 0u) == departures)
        continue;
      if (departures.is_number_unsigned() && departures.get<unsigned>() > device->generation())
        device->set_generation(departures.get<unsigned>());
      moved.push_back(
          {device, device_state_named(state.is_string() ? state.get<std::string>() : "")});
    }
    return moved;
  }

  void notify_client(IMMNotificationClient& client, const json& before, const json& now,
                     const std::vector<moved_device>& moved) {
    for (const moved_device& one : moved)
      client.OnDeviceStateChanged(one.device->id.c_str(), one.state);
    for (const EDataFlow flow : {eRender, eCapture})
      for (const ERole role : {eConsole, eMultimedia, eCommunications}) {
        const std::string key = lab::default_key(flow, role);
        const auto section = now.find("defaults");
        if (section == now.end() || !section->is_object() || !section->contains(key) ||
            !differs(before, now, "defaults", key) || !(*section)[key].is_string())
          continue;
        const fake_device* device = lab_.device_named((*section)[key].get<std::string>());
        client.OnDefaultDeviceChanged(flow, role, device ? device->id.c_str() : nullptr);
      }
  }

  // Sessions of the manager that the reading made present: on Windows the notifications start
  // once the process has listed the manager's sessions.
  void notify_sessions(const registration& one, const json& before, const json& now) const {
    if (!one.manager->enumerated())
      return;
    const auto section = now.find("sessions");
    if (section == now.end() || !section->is_object())
      return;
    for (auto entry = section->begin(); entry != section->end(); ++entry) {
      const json state = entry->is_object() ? entry->value("state", json()) : json();
      if (!state.is_string() || state == "absent" || !differs(before, now, "sessions", entry.key()))
        continue;
      const auto was_section = before.find("sessions");
      const bool named_before = was_section != before.end() && was_section->is_object() &&
                                was_section->contains(entry.key()) &&
                                (*was_section)[entry.key()].is_object();
      const bool was_absent = named_before
                                  ? (*was_section)[entry.key()].value("state", "") == "absent"
                                  : absent_at_start_.count(entry.key()) != 0;
      // Closed and opened again since the last reading: opened anew all the same.
      const unsigned openings_before =
          named_before ? (*was_section)[entry.key()].value("openings", 0u) : 0u;
      const bool reopened = entry->value("openings", 0u) > openings_before;
      if (!was_absent && !reopened)
        continue;
      const auto found = lab_.sessions.by_name.find(entry.key());
      if (found == lab_.sessions.by_name.end())
        continue;
      fakes::fake_session* const session = found->second;
      bool on_this_manager = false;
      for (const auto& [listed, home] : lab_.sessions.homes)
        on_this_manager = on_this_manager ||
                          (listed == session && lab_.sessions.managers.at(home) == one.manager);
      if (!on_this_manager)
        continue;
      IAudioSessionControl* const control = session->hand_out();
      one.sessions->OnSessionCreated(control);
      control->Release();
    }
  }

  // A session's level or mute, and its state, as its events tell them: a session that closes
  // ("absent") or expires is told as expired.
  static void notify_session_events(IAudioSessionEvents& events, const json& before,
                                    const json& now, const std::string& key) {
    const auto section = now.find("sessions");
    if (section == now.end() || !section->is_object() || !section->contains(key) ||
        !(*section)[key].is_object() || !differs(before, now, "sessions", key))
      return;
    const json& state = (*section)[key];
    const auto was_section = before.find("sessions");
    const json was =
        was_section != before.end() && was_section->is_object() && was_section->contains(key)
            ? (*was_section)[key]
            : json::object();
    const auto field = [](const json& entry, const char* name) {
      return entry.is_object() ? entry.value(name, json()) : json();
    };
    // A set call that left level and mute as they were is a change all the same.
    if (field(was, "level") != field(state, "level") ||
        field(was, "mute") != field(state, "mute") ||
        field(was, "context") != field(state, "context")) {
      const fakes::change_source source = source_in(state);
      events.OnSimpleVolumeChanged(state.value("level", 1.0f),
                                   state.value("mute", false) ? TRUE : FALSE,
                                   source.context_pointer());
    }
    if (field(was, "state") != field(state, "state")) {
      const std::string name = state.value("state", "active");
      events.OnStateChanged(name == "inactive" ? AudioSessionStateInactive
                            : name == "active" ? AudioSessionStateActive
                                               : AudioSessionStateExpired);
    }
  }

  static void notify_endpoint(IAudioEndpointVolumeCallback& callback, const json& state,
                              UINT channels) {
    const float master = state.value("level", 1.0f);
    const json ratios = state.value("channel_ratios", json::array());
    std::vector<float> levels;
    for (UINT c = 0; c < channels; ++c) {
      const float ratio = c < ratios.size() && ratios[c].is_number() ? ratios[c].get<float>() : 1;
      levels.push_back(master * ratio);
    }
    std::vector<unsigned char> block =
        fakes::volume_notification(source_in(state).context_or_null(),
                                   state.value("mute", false) ? TRUE : FALSE, master, levels);
    callback.OnNotify(reinterpret_cast<AUDIO_VOLUME_NOTIFICATION_DATA*>(block.data()));
  }

  // On the program's thread, between its calls, so that no double changes its lists meanwhile.
  void refresh_registry() {
    registrations now;
    for (fake_device* device : lab_.audio.devices())
      for (const fake_endpoint_volume* volume : device->volumes())
        for (IAudioEndpointVolumeCallback* callback : volume->callbacks()) {
          auto one = std::make_shared<registration>();
          one->section = "devices";
          one->key = lab_.key_of(*device);
          one->channels = device->channels;
          one->device = device;
          one->generation = volume->bound_generation();
          callback->AddRef();
          one->endpoint.attach(callback);
          now.push_back(one);
        }
    for (const fake_topology* topology : lab_.all_topologies())
      for (const fake_part* part : topology->parts())
        for (const fakes::registered_callback& callback : part->callbacks()) {
          auto one = std::make_shared<registration>();
          one->section = "parts";
          one->key = lab_.key_of(*part);
          callback.notify->AddRef();
          one->part.attach(callback.notify);
          now.push_back(one);
        }
    for (const auto& [device, manager] : lab_.sessions.managers)
      for (IAudioSessionNotification* notification : manager->notifications()) {
        auto one = std::make_shared<registration>();
        notification->AddRef();
        one->sessions.attach(notification);
        one->manager = manager;
        now.push_back(one);
      }
    for (const auto& [name, session] : lab_.sessions.by_name)
      for (IAudioSessionEvents* events : session->events) {
        auto one = std::make_shared<registration>();
        one->section = "sessions";
        one->key = name;
        events->AddRef();
        one->session_events.attach(events);
        now.push_back(one);
      }
    for (IMMNotificationClient* client : lab_.audio.clients()) {
      auto one = std::make_shared<registration>();
      client->AddRef();
      one->client.attach(client);
      now.push_back(one);
    }
    const std::lock_guard<std::mutex> hold(registry_lock_);
    registry_.swap(now);
  }

  lab& lab_;
  const std::wstring state_path_;
  const HANDLE event_;
  bool thread_started_ = false;
  bool registry_stale_ = false;
  std::atomic<bool> reload_needed_{false};
  std::mutex registry_lock_;
  registrations registry_;
  json seen_ = json::object(); // the lab's thread only, once started
  std::set<std::string> absent_at_start_;
};

} // namespace

void start_change_notifications(lab& lab, const lab_paths& paths) {
  auto shared = std::make_shared<notifier>(lab, paths);
  lab.change_listeners.push_back(
      [shared](const std::string&, const std::string&) { shared->changed(); });
  auto previous = lab.audio.world.on_call;
  lab.audio.world.on_call = [previous, shared](const fakes::fake_object& object, const char* name) {
    if (previous)
      previous(object, name);
    shared->on_call(name, shared);
  };
}

} // namespace lab
