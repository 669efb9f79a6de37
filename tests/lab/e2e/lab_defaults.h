#pragma once

// Runs that switch defaults against the lab's policy configuration service, and the defaults the
// lab's state keeps after them.

#include "tests/lab/e2e/lab_run.h"
#include "tests/lab/lab_roles.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct run_outcome {
  std::string output;
  DWORD exit_code;
};

// One run; fails the test when quarn did not start or end, or left references behind.
// processes: the ledger blocks the run leaves, 0 for a run that never reaches the lab.
inline run_outcome run_clean(const lab_session& lab, const std::vector<std::wstring>& arguments,
                             std::size_t processes = 1) {
  lab.clear_ledger();
  const child_result result = lab.run(arguments);
  EXPECT_TRUE(result.started) << "CreateProcessW failed, error " << result.start_error;
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(lab.ledger_problems(processes), "");
  return {result.output, result.exit_code};
}

// The default device id of the flow for each role, as the state file keeps it; a role the file
// does not name still has the setup's default.
inline std::vector<std::string> defaults_in_state(const lab_session& lab, const char* flow,
                                                  const std::string& setup_default) {
  const std::string text = lab.state();
  const nlohmann::json state =
      text.empty() ? nlohmann::json::object() : nlohmann::json::parse(text, nullptr, false);
  EXPECT_FALSE(state.is_discarded()) << text;
  std::vector<std::string> ids;
  for (const char* role : lab::role_names) {
    const std::string key = std::string(flow) + "." + role;
    const auto section = state.find("defaults");
    if (section != state.end() && section->contains(key) && (*section)[key].is_string())
      ids.push_back((*section)[key].get<std::string>());
    else
      ids.push_back(setup_default);
  }
  return ids;
}
