// lab_program.exe against the lab, as another program of the machine that changes a level on its
// own (hold.json's "autogain"): each set is a change of the state file that carries the
// program's event context and process, a run with a count makes as many changes, and a run
// without one sets its level again after another program moved it, until it is ended. Every
// wait has a bound; nothing here is timed.
#include "tests/lab/e2e/lab_run.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr DWORD exit_ok = 0;
constexpr DWORD exit_arguments = 1;
const char* const microphone_id = "{0.0.1.00000000}.{6c616208-0000-4000-8000-000000000001}";
const char* const moved_to_90 =
    "Device: Microphone (Lab)\r\nControl: Microphone (Lab) : Volume =  90\r\n";

nlohmann::json state_of(const lab_session& lab) {
  const nlohmann::json file = nlohmann::json::parse(lab.state(), nullptr, false);
  return file.is_object() ? file : nlohmann::json::object();
}

nlohmann::json microphone_of(const nlohmann::json& state) {
  if (!state.contains("devices") || !state["devices"].contains(microphone_id))
    return nlohmann::json::object();
  return state["devices"][microphone_id];
}

// Waits, within the bound, for the state to hold the microphone at level from a set with that
// context; false when it did not come.
bool microphone_becomes(const lab_session& lab, double level, const std::string& context) {
  for (DWORD waited = 0; waited < 30000; waited += 20) {
    const nlohmann::json microphone = microphone_of(state_of(lab));
    if (std::abs(microphone.value("level", -1.0) - level) < 0.00001 &&
        microphone.value("context", "") == context)
      return true;
    Sleep(20);
  }
  return false;
}

TEST(lab_program, a_count_of_sets_makes_as_many_changes_each_with_the_programs_context) {
  const lab_session lab(L"hold.json", L"program_count");
  // Moved away first, so that the program's first set is a change back.
  const child_result moved = lab.run({L"$Microphone", L"m90"});
  ASSERT_EQ(moved.exit_code, exit_ok) << moved.output;
  ASSERT_EQ(moved.output, moved_to_90);
  const unsigned changes_before = state_of(lab).value("changes", 0u);
  lab.clear_ledger();
  lab_program_run program(lab, L"autogain", 5);
  ASSERT_TRUE(program.started()) << "error " << program.start_error();
  const std::string context = program.context();
  ASSERT_EQ(context.size(), 38u) << context;
  EXPECT_EQ(program.end(), exit_ok);
  const nlohmann::json state = state_of(lab);
  EXPECT_EQ(state.value("changes", 0u), changes_before + 5) << lab.state();
  const nlohmann::json microphone = microphone_of(state);
  EXPECT_NEAR(microphone.value("level", -1.0), 0.2, 0.00001) << lab.state();
  EXPECT_EQ(microphone.value("context", ""), context) << lab.state();
  EXPECT_EQ(microphone.value("sender", 0u), program.process_id()) << lab.state();
  EXPECT_EQ(lab.ledger_problems(), "");

  // quarn's change after it carries no context: the entry says so.
  const child_result again = lab.run({L"$Microphone", L"m90"});
  EXPECT_EQ(again.output, moved_to_90);
  EXPECT_FALSE(microphone_of(state_of(lab)).contains("context")) << lab.state();
  EXPECT_FALSE(microphone_of(state_of(lab)).contains("sender")) << lab.state();
}

TEST(lab_program, without_a_count_it_sets_its_level_again_after_each_move_until_ended) {
  const lab_session lab(L"hold.json", L"program_paced");
  lab_program_run program(lab, L"autogain");
  ASSERT_TRUE(program.started()) << "error " << program.start_error();
  const std::string context = program.context();
  ASSERT_EQ(context.size(), 38u) << context;
  ASSERT_TRUE(microphone_becomes(lab, 0.2, context)) << lab.state();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("move " + std::to_string(round + 1));
    // Whole, as its transaction is one step for the program too.
    const child_result moved = lab.run({L"$Microphone", L"m90"});
    EXPECT_EQ(moved.exit_code, exit_ok);
    EXPECT_EQ(moved.output, moved_to_90);
    // The run has ended at 90: the program's next set brings it back.
    EXPECT_TRUE(microphone_becomes(lab, 0.2, context)) << lab.state();
  }
  EXPECT_EQ(program.end(), exit_ok);
  EXPECT_EQ(lab.ledger_problems(4), "");
}

TEST(lab_program, a_wrong_command_line_or_program_changes_nothing) {
  const lab_session lab(L"hold.json", L"program_wrong");
  const std::vector<std::vector<std::wstring>> lines = {{},
                                                        {L"nosuch"},
                                                        {L"autogain", L"0"},
                                                        {L"autogain", L"5x"},
                                                        {L"autogain", L"-1"},
                                                        {L"autogain", L"5", L"6"}};
  for (const std::vector<std::wstring>& arguments : lines) {
    const child_result run = lab.run_program(environment_path(L"QUARN_LAB_PROGRAM_EXE"), arguments);
    ASSERT_TRUE(run.started) << "error " << run.start_error;
    EXPECT_EQ(run.exit_code, exit_arguments) << run.output;
    EXPECT_EQ(run.output, "");
  }
  EXPECT_EQ(lab.state(), "");
  EXPECT_EQ(lab.ledger(), "");
}

} // namespace
