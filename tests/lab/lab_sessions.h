#pragma once

// Audio sessions in the lab: the "sessions" section of a setup, the session manager that every
// device of such a setup activates, and the sessions' lasting state.

#include "fake_sessions.h"
#include "lab_state.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lab {

class lab;

// What a lab knows of its sessions: the manager of each device and the sessions by name.
struct session_book {
  std::map<const fakes::fake_device*, fakes::fake_session_manager*> managers;
  std::map<std::string, fakes::fake_session*> by_name;
  std::map<const fakes::fake_session*, std::string> names;
  // Every session in the setup's order with the device the setup gives it.
  std::vector<std::pair<fakes::fake_session*, fakes::fake_device*>> homes;
  // How often each session was opened as the state tells ("openings"), so that one that closed
  // and opened again between two readings of a process still counts as opened anew.
  std::map<const fakes::fake_session*, unsigned> openings;
};

// Gives every device of the lab a session manager and fills it with the section's sessions, in
// order, and adds the "sessions" section of the state: each session's level, mute and state by
// name. Process names are looked up in QUARN_LAB_PROCESSES ("player=1234;chat=1240").
void load_sessions(lab& lab, const nlohmann::json& section);

// The setup's name of a session: its key in the state; "" for a session of no lab.
std::string session_key_of(const lab& lab, const fakes::fake_session& session);

} // namespace lab
