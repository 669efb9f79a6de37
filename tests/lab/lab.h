#pragma once

// The audio lab: the test doubles of Core Audio, put together from a setup file, serving the
// system's audio classes to every process of a Wine prefix that names the lab's DLL. State that
// a real audio service keeps (levels, mutes, defaults) lasts from one process to the next in a
// state file; each process ends by writing the references it still holds to the ledger.

#include "fake_audio_policy_factory.h"
#include "fake_core_audio.h"
#include "fake_topology.h"
#include "lab_sessions.h"
#include "lab_state.h"
#include "lab_windows_path.h"

#include "tests/support/test_text.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lab {

// Where the lab's files are, from the environment:
//   QUARN_LAB_SETUP   the setup (required);
//   QUARN_LAB_STATE   the state file; default: beside the setup, "NAME.state.json" for NAME.json;
//   QUARN_LAB_LEDGER  the ledger; default: the state file's path with ".ledger" appended;
//   QUARN_LAB_FAULTS  further faults, a file of the setup format with a "faults" section only.
// Paths are Windows paths; one that begins with "/" is taken as a Unix path (Wine's drive Z:).
struct lab_paths {
  std::wstring setup;
  std::wstring state;
  std::wstring ledger;
  std::wstring faults;
  static lab_paths from_environment();
};

// A further interface that IMMDevice::Activate answers on every device of the lab.
using activation = std::function<HRESULT(fakes::fake_device& device, void** out)>;

class lab {
public:
  // Throws std::runtime_error with a message for the user when the setup cannot be loaded.
  explicit lab(const lab_paths& paths);
  lab(const lab&) = delete;
  lab& operator=(const lab&) = delete;

  fakes::fake_audio audio;

  // The lab's objects by the names that setups use.
  fakes::fake_device* device_named(const std::string& id_or_name) const;
  fakes::fake_topology* topology_named(const std::string& name) const;
  // "TOPOLOGY/PART": PART is a part's name or its local id (decimal or 0x hex).
  fakes::fake_part* part_named(const std::string& path) const;
  // State keys: "TOPOLOGY/LOCAL ID" (decimal) for a part, the endpoint id for a device.
  std::string key_of(const fakes::fake_part& part) const;
  std::string key_of(const fakes::fake_device& device) const;
  // A topology's name in the setup; every topology of the setup.
  std::string name_of(const fakes::fake_topology& topology) const;
  std::vector<fakes::fake_topology*> all_topologies() const;

  // Registered by the loaders of the setup's sections.
  void add_device(const std::string& name, fakes::fake_device& device);
  void add_topology(const std::string& name, fakes::fake_topology& topology);

  // Activate(iid) on every device answers through make; the latest registration for an IID
  // wins.
  void add_activation(REFIID iid, activation make);

  // Faults of the enumerator (the "enumerator" object of the setup): each new enumerator gets
  // them; "IClassFactory::CreateInstance" fails the creation itself.
  struct fault {
    std::string method;
    std::size_t after = 0;
    std::size_t calls = fakes::fault_set::every_call;
  };
  std::vector<fault> enumerator_faults;
  // A new enumerator with its faults; the caller owns one reference. Null: the creation fails.
  IMMDeviceEnumerator* new_enumerator();

  // The key of a default device in the "defaults" section: "render.console", ...
  static std::string default_key(EDataFlow flow, ERole role);

  // The one place every change of lasting state passes: levels, mutes and selections come from
  // the doubles (fakes::fake_world::on_change); a new kind of state calls this with its section
  // and key. Listeners are called after the change is kept.
  void changed(const std::string& section, const std::string& key);
  std::vector<std::function<void(const std::string& section, const std::string& key)>>
      change_listeners;

  state_store& state() { return *store_; }

  // The sessions of the setup's "sessions" section (lab_sessions.h).
  session_book sessions;
  // Each device's peak meter (lab_meters.h).
  std::map<const fakes::fake_device*, fakes::fake_meter*> meters;
  // The audio policy factory of programs' own devices (lab_own_devices.h).
  fakes::fake_audio_policy_factory* own_devices = nullptr;

  // Ends the transaction when the process holds nothing of the lab, as its last release does:
  // after a creation that handed out nothing, a process that stays (a dialog left open) holds
  // up nobody.
  void let_go_if_idle();

  // Keeps the state and writes the ledger; called once, when the process lets the lab go.
  void finish();

private:
  HRESULT activate_other(fakes::fake_device& device, REFIID iid, void** out);

  lab_paths paths_;
  std::map<std::string, fakes::fake_device*> devices_;
  std::map<std::string, fakes::fake_topology*> topologies_;
  std::map<const fakes::fake_topology*, std::string> topology_names_;
  std::vector<std::pair<IID, activation>> activations_;
  std::unique_ptr<state_store> store_;
  // Set once the process registered a change callback: it works outside transactions.
  std::atomic<bool> watching_{false};
  std::size_t enumerators_made_ = 0;
  bool finished_ = false;
};

// The process's lab, made on first use from the environment; null (with the reason written to
// standard error once) when it cannot be made.
lab* the_lab();
// The process's lab if it was made; never makes it.
lab* made_lab();
// Called when the DLL leaves the process.
void finish_the_lab();

// A device state's name in setups and the state file ("active", "disabled", "not_present",
// "unplugged"), and the state of a name (any other name: active).
const char* device_state_name(DWORD state);
DWORD device_state_named(const std::string& name);

} // namespace lab
