#include "lab_sessions.h"

#include "lab.h"
#include "lab_change_source.h"
#include "lab_own_devices.h"

#include <cstdlib>
#include <map>
#include <stdexcept>

namespace lab {
namespace {

using fakes::fake_device;
using fakes::fake_session;
using fakes::fake_session_manager;
using nlohmann::json;

[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw std::runtime_error(where + ": " + what);
}

// "player=1234;chat=1240" from QUARN_LAB_PROCESSES.
std::map<std::string, DWORD> processes_from_environment() {
  std::map<std::string, DWORD> processes;
  wchar_t buffer[32768];
  const DWORD n = GetEnvironmentVariableW(L"QUARN_LAB_PROCESSES", buffer, 32768);
  if (n == 0 || n >= 32768)
    return processes;
  const std::string text = utf8(std::wstring(buffer, n));
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string::npos)
      end = text.size();
    const std::string pair = text.substr(start, end - start);
    const std::size_t equals = pair.find('=');
    if (equals != std::string::npos)
      processes[pair.substr(0, equals)] =
          static_cast<DWORD>(std::strtoul(pair.c_str() + equals + 1, nullptr, 10));
    start = end + 1;
  }
  return processes;
}

struct named_state {
  const char* name;
  AudioSessionState state;
};
constexpr named_state session_states[] = {{"inactive", AudioSessionStateInactive},
                                          {"active", AudioSessionStateActive},
                                          {"expired", AudioSessionStateExpired}};

bool state_named(const std::string& name, AudioSessionState& state) {
  for (const named_state& entry : session_states) {
    if (name == entry.name) {
      state = entry.state;
      return true;
    }
  }
  return false;
}

const char* name_of_state(AudioSessionState state) {
  for (const named_state& entry : session_states) {
    if (entry.state == state)
      return entry.name;
  }
  return "active";
}

// A state of the setup or the state file: one of the platform's, or "absent" for a session that
// its program has not opened yet (no listing holds it). A session that becomes present again
// keeps the platform's state it had.
bool set_state_named(const std::string& name, fake_session& session) {
  if (name == "absent") {
    session.absent = true;
    return true;
  }
  if (!state_named(name, session.state))
    return false;
  session.absent = false;
  return true;
}

const char* state_name_of(const fake_session& session) {
  return session.absent ? "absent" : name_of_state(session.state);
}

const char* const session_keys[] = {"name",   "device",        "process", "display_name",
                                    "state",  "system_sounds", "level",   "mute",
                                    "volume", "identifier",    "peak"};

void check_keys(const std::string& where, const json& entry) {
  if (!entry.is_object())
    fail(where, "an object is expected");
  for (const auto& item : entry.items()) {
    bool known = false;
    for (const char* key : session_keys)
      known = known || item.key() == key;
    if (!known)
      fail(where, "unknown key \"" + item.key() + "\"");
  }
}

std::string text_at(const std::string& where, const json& entry, const char* key,
                    const std::string& fallback, bool required) {
  const auto found = entry.find(key);
  if (found == entry.end()) {
    if (required)
      fail(where, std::string("\"") + key + "\" is missing");
    return fallback;
  }
  if (!found->is_string())
    fail(where + "." + key, "a text is expected");
  return found->get<std::string>();
}

bool flag_at(const std::string& where, const json& entry, const char* key, bool fallback) {
  const auto found = entry.find(key);
  if (found == entry.end())
    return fallback;
  if (!found->is_boolean())
    fail(where + "." + key, "true or false is expected");
  return found->get<bool>();
}

DWORD process_of(const std::string& where, const json& entry,
                 const std::map<std::string, DWORD>& processes) {
  const auto found = entry.find("process");
  if (found == entry.end())
    return 0;
  if (found->is_number_unsigned())
    return found->get<DWORD>();
  if (!found->is_string())
    fail(where + ".process", "a process id, or a name from QUARN_LAB_PROCESSES, is expected");
  const auto process = processes.find(found->get<std::string>());
  if (process == processes.end())
    fail(where + ".process",
         "QUARN_LAB_PROCESSES names no process \"" + found->get<std::string>() + "\"");
  return process->second;
}

void load_session(lab& lab, session_book& book, const std::string& where, const json& entry,
                  const std::map<std::string, DWORD>& processes) {
  check_keys(where, entry);
  const std::string name = text_at(where, entry, "name", "", true);
  const std::string at = "session \"" + name + "\"";
  if (name.empty() || book.by_name.count(name) != 0)
    fail(at, "every session needs a name of its own");
  const std::string device_name = text_at(at, entry, "device", "", true);
  fake_device* device = lab.device_named(device_name);
  if (!device)
    fail(at + ".device", "no device \"" + device_name + "\"");
  fake_session& session = book.managers.at(device)->add(
      from_utf8(text_at(at, entry, "display_name", "", false)).c_str(),
      process_of(at, entry, processes));
  // The default is the one Windows builds from the process's image while the process runs.
  if (entry.contains("identifier"))
    session.identifier = from_utf8(text_at(at, entry, "identifier", "", false));
  const std::string state = text_at(at, entry, "state", "active", false);
  if (!set_state_named(state, session))
    fail(at + ".state",
         "\"" + state + "\" is none of \"active\", \"inactive\", \"expired\", \"absent\"");
  session.system_sounds = flag_at(at, entry, "system_sounds", false);
  session.offers_volume = flag_at(at, entry, "volume", true);
  session.mute = flag_at(at, entry, "mute", false) ? TRUE : FALSE;
  const auto level = entry.find("level");
  if (level != entry.end()) {
    if (!level->is_number() || !(*level >= 0.0 && *level <= 1.0))
      fail(at + ".level", "a scalar from 0 to 1 is expected");
    session.level = level->get<float>();
  }
  const auto peak = entry.find("peak");
  if (peak != entry.end()) {
    if (!peak->is_number() || !(*peak >= 0.0 && *peak <= 1.0))
      fail(at + ".peak", "a scalar from 0 to 1 is expected");
    session.peak = peak->get<float>();
  }
  book.by_name[name] = &session;
  book.names[&session] = name;
  book.homes.emplace_back(&session, device);
}

// Level, mute and state of each session, by the setup's name.
class session_state final : public state_kind {
public:
  explicit session_state(lab& lab) : lab_(lab) {}
  std::string section() const override { return "sessions"; }
  json save(const std::string& key) const override {
    const fake_session* session = find(key);
    if (!session)
      return nullptr;
    json saved = {{"level", session->level},
                  {"mute", session->mute != FALSE},
                  {"state", state_name_of(*session)},
                  {"peak", session->peak}};
    const auto opened = book().openings.find(session);
    if (opened != book().openings.end() && opened->second != 0)
      saved["openings"] = opened->second;
    save_source(saved, session->source);
    return saved;
  }
  void load(const std::string& key, const json& value) override {
    fake_session* session = find(key);
    if (!session || !value.is_object())
      return;
    const auto level = value.find("level");
    if (level != value.end() && level->is_number() && *level >= 0.0 && *level <= 1.0)
      session->level = level->get<float>();
    const auto mute = value.find("mute");
    if (mute != value.end() && mute->is_boolean())
      session->mute = mute->get<bool>() ? TRUE : FALSE;
    session->source = source_in(value);
    const auto state = value.find("state");
    if (state != value.end() && state->is_string())
      set_state_named(state->get<std::string>(), *session);
    const auto openings = value.find("openings");
    if (openings != value.end() && openings->is_number_unsigned() &&
        openings->get<unsigned>() > book().openings[session])
      book().openings[session] = openings->get<unsigned>();
    const auto peak = value.find("peak");
    if (peak != value.end() && peak->is_number() && *peak >= 0.0 && *peak <= 1.0)
      session->peak = peak->get<float>();
  }

private:
  session_book& book() const { return lab_.sessions; }
  fake_session* find(const std::string& key) const {
    const auto found = book().by_name.find(key);
    return found == book().by_name.end() ? nullptr : found->second;
  }

  lab& lab_;
};

} // namespace

void load_sessions(lab& lab, const json& section) {
  if (!section.is_array())
    fail("sessions", "a list is expected");
  session_book& book = lab.sessions;
  // Every device has a session manager, as on Windows; most list nothing.
  for (fake_device* device : lab.audio.devices())
    book.managers[device] = &lab.audio.world.make<fake_session_manager>(*device);
  const auto hand_out = [&book](fake_device& device, void** out) -> HRESULT {
    *out = book.managers.at(&device)->hand_out();
    return S_OK;
  };
  lab.add_activation(__uuidof(IAudioSessionManager2), hand_out);
  lab.add_activation(__uuidof(IAudioSessionManager), hand_out);
  lab.state().add_kind(std::unique_ptr<state_kind>(new session_state(lab)));
  const std::map<std::string, DWORD> processes = processes_from_environment();
  for (std::size_t i = 0; i < section.size(); ++i)
    load_session(lab, book, "sessions[" + std::to_string(i) + "]", section[i], processes);
  // A session plays on its program's own device where the program has one.
  for (const auto& entry : book.managers) {
    const fake_device* listed = entry.first;
    entry.second->listing = [&lab, listed] {
      std::vector<fake_session*> playing;
      for (const auto& [session, home] : lab.sessions.homes) {
        const fake_device* own = own_console_device(lab, session->process_id, home->flow);
        if ((own ? own : home) == listed)
          playing.push_back(session);
      }
      return playing;
    };
  }
}

std::string session_key_of(const lab& lab, const fake_session& session) {
  const auto found = lab.sessions.names.find(&session);
  return found == lab.sessions.names.end() ? std::string() : found->second;
}

} // namespace lab
