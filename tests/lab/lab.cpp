#include "lab.h"
#include "lab_change_source.h"
#include "lab_roles.h"

#include "lab_own_devices.h"

#include "lab_notify.h"
#include "lab_sessions.h"
#include "lab_setup.h"

#include "tests/support/file_bytes.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace lab {

using fakes::fake_device;
using fakes::fake_part;
using fakes::fake_topology;
using nlohmann::json;

const char* device_state_name(DWORD state) {
  switch (state) {
  case DEVICE_STATE_DISABLED:
    return "disabled";
  case DEVICE_STATE_NOTPRESENT:
    return "not_present";
  case DEVICE_STATE_UNPLUGGED:
    return "unplugged";
  default:
    return "active";
  }
}

DWORD device_state_named(const std::string& name) {
  for (const DWORD known : {DEVICE_STATE_DISABLED, DEVICE_STATE_NOTPRESENT, DEVICE_STATE_UNPLUGGED})
    if (name == device_state_name(known))
      return known;
  return DEVICE_STATE_ACTIVE;
}

namespace {

std::wstring environment(const wchar_t* name) {
  wchar_t buffer[32768];
  const DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
  return n > 0 && n < 32768 ? std::wstring(buffer, n) : std::wstring();
}

std::string read_text(const std::wstring& path, const char* what) {
  std::string bytes;
  if (!read_file_bytes(path, bytes, FILE_SHARE_READ))
    throw std::runtime_error(std::string("cannot open the ") + what + " " + utf8(path) +
                             " (error " + std::to_string(GetLastError()) + ")");
  return bytes;
}

json parse(const std::wstring& path, const char* what) {
  try {
    return json::parse(read_text(path, what));
  } catch (const json::parse_error& error) {
    throw std::runtime_error(std::string("the ") + what + " " + utf8(path) +
                             " is no valid JSON: " + error.what());
  }
}

void write_error(const std::string& text) {
  const std::string line = "quarn lab: " + text + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written,
            nullptr);
}

// ---- lasting state of the doubles

json float_list(const std::vector<float>& values) {
  json list = json::array();
  for (float value : values)
    list.push_back(value);
  return list;
}

bool read_floats(const json& value, std::size_t count, std::vector<float>& out) {
  if (!value.is_array() || value.size() != count)
    return false;
  std::vector<float> read;
  for (const json& one : value) {
    if (!one.is_number())
      return false;
    read.push_back(one.get<float>());
  }
  out = read;
  return true;
}

// Master levels and mutes, by device id.
class device_state final : public state_kind {
public:
  explicit device_state(lab& lab) : lab_(lab) {}
  std::string section() const override { return "devices"; }
  json save(const std::string& key) const override {
    const fake_device* device = lab_.device_named(key);
    if (!device)
      return nullptr;
    json state = {{"level", device->level}, {"mute", device->mute != FALSE}};
    if (!device->channel_ratios.empty())
      state["channel_ratios"] = float_list(device->channel_ratios);
    if (device->state != DEVICE_STATE_ACTIVE)
      state["state"] = device_state_name(device->state);
    if (device->generation() != 0)
      state["generation"] = device->generation();
    save_source(state, device->source);
    return state;
  }
  void load(const std::string& key, const json& value) override {
    fake_device* device = lab_.device_named(key);
    if (!device || !value.is_object())
      return;
    const auto level = value.find("level");
    if (level != value.end() && level->is_number() && *level >= 0.0 && *level <= 1.0)
      device->level = level->get<float>();
    const auto mute = value.find("mute");
    if (mute != value.end() && mute->is_boolean())
      device->mute = mute->get<bool>() ? TRUE : FALSE;
    device->source = source_in(value);
    const auto ratios = value.find("channel_ratios");
    if (ratios != value.end())
      read_floats(*ratios, device->channels, device->channel_ratios);
    // A jack plugged in or out between two runs: the endpoint behind it comes or goes.
    const auto state = value.find("state");
    if (state != value.end() && state->is_string()) {
      for (const DWORD known : {DEVICE_STATE_ACTIVE, DEVICE_STATE_DISABLED, DEVICE_STATE_NOTPRESENT,
                                DEVICE_STATE_UNPLUGGED}) {
        if (state->get<std::string>() == device_state_name(known))
          device->set_state(known);
      }
    }
    // The times it left the active state, in any process: what was handed out before the last
    // of them answers AUDCLNT_E_DEVICE_INVALIDATED, even when the device is back by now.
    const auto generation = value.find("generation");
    if (generation != value.end() && generation->is_number_unsigned() &&
        generation->get<unsigned>() > device->generation())
      device->set_generation(generation->get<unsigned>());
  }

private:
  lab& lab_;
};

// Part levels in dB per channel, mutes and selections, by "TOPOLOGY/LOCAL ID".
class part_state final : public state_kind {
public:
  explicit part_state(lab& lab) : lab_(lab) {}
  std::string section() const override { return "parts"; }
  json save(const std::string& key) const override {
    const fake_part* part = lab_.part_named(key);
    if (!part)
      return nullptr;
    json state = json::object();
    if (part->has_volume)
      state["levels"] = float_list(part->levels);
    if (part->has_mute)
      state["mute"] = part->mute != FALSE;
    if (part->has_selector)
      state["selection"] = part->selection;
    save_source(state, part->source);
    return state;
  }
  void load(const std::string& key, const json& value) override {
    fake_part* part = lab_.part_named(key);
    if (!part || !value.is_object())
      return;
    const auto levels = value.find("levels");
    if (part->has_volume && levels != value.end())
      read_floats(*levels, part->levels.size(), part->levels);
    const auto mute = value.find("mute");
    if (part->has_mute && mute != value.end() && mute->is_boolean())
      part->mute = mute->get<bool>() ? TRUE : FALSE;
    const auto selection = value.find("selection");
    if (part->has_selector && selection != value.end() && selection->is_number_unsigned())
      part->selection = selection->get<UINT>();
    part->source = source_in(value);
  }

private:
  lab& lab_;
};

// The default device of each data flow and role, by "FLOW.ROLE" ("render.console", ...).
class default_state final : public state_kind {
public:
  explicit default_state(lab& lab) : lab_(lab) {}
  std::string section() const override { return "defaults"; }
  json save(const std::string& key) const override {
    EDataFlow flow = eRender;
    ERole role = eConsole;
    if (!parse_key(key, flow, role))
      return nullptr;
    const fake_device* device = lab_.audio.default_device(flow, role);
    return device ? json(lab_.key_of(*device)) : json(nullptr);
  }
  void load(const std::string& key, const json& value) override {
    EDataFlow flow = eRender;
    ERole role = eConsole;
    if (!parse_key(key, flow, role))
      return;
    if (value.is_null()) {
      lab_.audio.set_default(flow, role, nullptr);
    } else if (value.is_string()) {
      fake_device* device = lab_.device_named(value.get<std::string>());
      if (device && device->flow == flow)
        lab_.audio.set_default(flow, role, device);
    }
  }

private:
  static bool parse_key(const std::string& key, EDataFlow& flow, ERole& role) {
    for (EDataFlow f : {eRender, eCapture}) {
      for (ERole r : {eConsole, eMultimedia, eCommunications}) {
        if (key == lab::default_key(f, r)) {
          flow = f;
          role = r;
          return true;
        }
      }
    }
    return false;
  }

  lab& lab_;
};

} // namespace

std::string lab::default_key(EDataFlow flow, ERole role) {
  return std::string(flow == eCapture ? "capture." : "render.") +
         (role >= eConsole && role <= eCommunications ? role_names[role] : "");
}

// ---- lab_paths

lab_paths lab_paths::from_environment() {
  lab_paths paths;
  paths.setup = windows_path(environment(L"QUARN_LAB_SETUP"));
  paths.state = windows_path(environment(L"QUARN_LAB_STATE"));
  paths.ledger = windows_path(environment(L"QUARN_LAB_LEDGER"));
  paths.faults = windows_path(environment(L"QUARN_LAB_FAULTS"));
  if (paths.state.empty() && !paths.setup.empty()) {
    std::wstring base = paths.setup;
    if (base.size() > 5 && base.compare(base.size() - 5, 5, L".json") == 0)
      base.resize(base.size() - 5);
    paths.state = base + L".state.json";
  }
  if (paths.ledger.empty() && !paths.state.empty())
    paths.ledger = paths.state + L".ledger";
  return paths;
}

// ---- lab

lab::lab(const lab_paths& paths) : paths_(paths) {
  // The ledger needs only the number of calls: a process that waits for changes for hours
  // keeps no log that grows with each of them.
  audio.world.keeps_calls = false;
  // The process's own changes reach its callbacks through the state file, as everyone's do,
  // with the context that the file keeps: told at once as well, they would come twice.
  audio.world.tells_own_changes = false;
  if (paths_.setup.empty())
    throw std::runtime_error("QUARN_LAB_SETUP names no setup file");
  const json setup = parse(paths_.setup, "setup");
  // Before the setup, so that a section's loader can add a kind of state of its own.
  store_.reset(new state_store(paths_.state));
  store_->add_kind(std::unique_ptr<state_kind>(new device_state(*this)));
  store_->add_kind(std::unique_ptr<state_kind>(new part_state(*this)));
  store_->add_kind(std::unique_ptr<state_kind>(new default_state(*this)));
  add_own_devices(*this);
  try {
    load_setup(*this, setup);
    if (!paths_.faults.empty()) {
      const json faults = parse(paths_.faults, "faults file");
      if (!faults.is_object() || faults.size() != 1 || !faults.contains("faults"))
        throw std::runtime_error("faults file: only a \"faults\" section is expected");
      load_faults(*this, faults["faults"]);
    }
  } catch (const json::exception& error) {
    throw std::runtime_error("the setup " + utf8(paths_.setup) + ": " + error.what());
  } catch (const std::runtime_error& error) {
    throw std::runtime_error("the setup " + utf8(paths_.setup) + ": " + error.what());
  }
  for (fake_device* device : audio.devices()) {
    device->activate_other = [this, device](REFIID iid, void** out) {
      return activate_other(*device, iid, out);
    };
  }
  store_->begin_transaction();

  audio.world.on_change = [this](fakes::fake_object& owner) {
    if (auto* device = dynamic_cast<fake_device*>(&owner))
      changed("devices", key_of(*device));
    else if (auto* part = dynamic_cast<fake_part*>(&owner))
      changed("parts", key_of(*part));
    else if (auto* session = dynamic_cast<fakes::fake_session*>(&owner))
      changed("sessions", session_key_of(*this, *session));
  };
  // A transaction lasts while the process holds something of the lab, and not at all for a
  // process that waits for changes: neither a dialog left open nor a watch holds up the others.
  audio.world.on_idle = [this] {
    try {
      store_->end_transaction();
    } catch (const std::exception& error) {
      write_error(error.what());
    }
  };
  audio.world.on_call = [this](const fakes::fake_object&, const char* name) {
    const std::string call = name;
    if (call == "IAudioEndpointVolume::RegisterControlChangeNotify" ||
        call == "IPart::RegisterControlChangeCallback" ||
        call == "IMMDeviceEnumerator::RegisterEndpointNotificationCallback" ||
        call == "IAudioSessionManager2::RegisterSessionNotification") {
      watching_ = true;
      store_->end_transaction();
    } else {
      // A registration on another thread asked for the end: the lock goes at the next call of
      // the thread that holds it.
      store_->end_if_asked();
    }
  };
  start_change_notifications(*this, paths_);
}

fake_device* lab::device_named(const std::string& id_or_name) const {
  const auto found = devices_.find(id_or_name);
  if (found != devices_.end())
    return found->second;
  for (fake_device* device : audio.devices()) {
    if (utf8(device->id) == id_or_name)
      return device;
  }
  return nullptr;
}

fake_topology* lab::topology_named(const std::string& name) const {
  const auto found = topologies_.find(name);
  return found == topologies_.end() ? nullptr : found->second;
}

fake_part* lab::part_named(const std::string& path) const {
  const std::size_t slash = path.find('/');
  if (slash == std::string::npos)
    return nullptr;
  const fake_topology* topology = topology_named(path.substr(0, slash));
  if (!topology)
    return nullptr;
  const std::string rest = path.substr(slash + 1);
  for (fake_part* part : topology->parts()) {
    if (utf8(part->name) == rest)
      return part;
  }
  char* end = nullptr;
  const unsigned long id = std::strtoul(rest.c_str(), &end, 0);
  if (rest.empty() || !end || *end != '\0')
    return nullptr;
  for (fake_part* part : topology->parts()) {
    if (part->local_id == id)
      return part;
  }
  return nullptr;
}

std::string lab::key_of(const fake_part& part) const {
  return name_of(part.topology()) + "/" + std::to_string(part.local_id);
}

std::string lab::key_of(const fake_device& device) const {
  return utf8(device.id);
}

std::string lab::name_of(const fake_topology& topology) const {
  const auto found = topology_names_.find(&topology);
  return found == topology_names_.end() ? std::string() : found->second;
}

std::vector<fake_topology*> lab::all_topologies() const {
  std::vector<fake_topology*> all;
  for (const auto& entry : topologies_)
    all.push_back(entry.second);
  return all;
}

void lab::add_device(const std::string& name, fake_device& device) {
  // The first device of a name keeps it, as a lookup by prefix would find it first.
  devices_.emplace(name, &device);
  devices_[utf8(device.id)] = &device;
}

void lab::add_topology(const std::string& name, fake_topology& topology) {
  topologies_[name] = &topology;
  topology_names_[&topology] = name;
}

void lab::add_activation(REFIID iid, activation make) {
  activations_.emplace_back(iid, std::move(make));
}

HRESULT lab::activate_other(fake_device& device, REFIID iid, void** out) {
  for (auto entry = activations_.rbegin(); entry != activations_.rend(); ++entry) {
    if (IsEqualIID(entry->first, iid))
      return entry->second(device, out);
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

IMMDeviceEnumerator* lab::new_enumerator() {
  const std::size_t made_before = enumerators_made_++;
  for (const fault& f : enumerator_faults) {
    if (f.method == "IClassFactory::CreateInstance" && made_before >= f.after &&
        made_before - f.after < f.calls) {
      let_go_if_idle();
      return nullptr;
    }
  }
  // A process that let everything go starts anew from the state of every other process.
  if (!watching_ && !store_->in_transaction()) {
    try {
      store_->begin_transaction();
    } catch (const std::exception& error) {
      write_error(error.what());
      return nullptr;
    }
  }
  IMMDeviceEnumerator* enumerator = audio.new_enumerator();
  auto* object = dynamic_cast<fakes::fake_object*>(enumerator);
  for (const fault& f : enumerator_faults) {
    if (object && f.method != "IClassFactory::CreateInstance")
      object->fail(f.method.c_str(), f.after, f.calls);
  }
  return enumerator;
}

void lab::changed(const std::string& section, const std::string& key) {
  // Reached from inside a platform call of the program under test: nothing may escape.
  try {
    store_->changed(section, key);
    for (const auto& listener : change_listeners)
      listener(section, key);
  } catch (const std::exception& error) {
    write_error(error.what());
  }
}

void lab::let_go_if_idle() {
  if (audio.world.outstanding() != 0)
    return;
  try {
    store_->end_transaction();
  } catch (const std::exception& error) {
    write_error(error.what());
  }
}

void lab::finish() {
  if (finished_)
    return;
  finished_ = true;
  // The ledger first, while the transaction still holds the lock: a process waiting for the
  // lock then holds up no other process's end.
  if (!paths_.ledger.empty()) {
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    const wchar_t* base = wcsrchr(program, L'\\');
    const std::string text =
        "process " + std::to_string(GetCurrentProcessId()) + " " + utf8(base ? base + 1 : program) +
        "\ncalls: " + std::to_string(audio.world.call_count()) + "\n" + audio.world.ledger();
    // Appended under the state's lock: parallel processes write whole blocks.
    try {
      store_->locked([&] {
        HANDLE file = CreateFileW(paths_.ledger.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
          return;
        DWORD written = 0;
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(file);
      });
    } catch (const std::exception& error) {
      write_error(error.what());
    }
  }
  try {
    store_->end_transaction();
  } catch (const std::exception& error) {
    write_error(error.what());
  }
}

// ---- the process's lab

namespace {

// Made once and never destroyed: doubles still held by the program must stay valid until the
// process ends, and the ledger is written while they are.
lab* instance = nullptr;
bool instance_failed = false;
CRITICAL_SECTION instance_lock;
struct instance_lock_init {
  instance_lock_init() { InitializeCriticalSection(&instance_lock); }
} instance_lock_ready;

} // namespace

lab* the_lab() {
  EnterCriticalSection(&instance_lock);
  if (!instance && !instance_failed) {
    try {
      instance = new lab(lab_paths::from_environment());
    } catch (const std::exception& error) {
      instance_failed = true;
      write_error(error.what());
    }
  }
  lab* made = instance;
  LeaveCriticalSection(&instance_lock);
  return made;
}

lab* made_lab() {
  EnterCriticalSection(&instance_lock);
  lab* made = instance;
  LeaveCriticalSection(&instance_lock);
  return made;
}

void finish_the_lab() {
  if (instance)
    instance->finish();
}

} // namespace lab
