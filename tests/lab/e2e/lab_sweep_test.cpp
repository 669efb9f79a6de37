// Each command under each single failing call of the lab's objects, through the real quarn.exe:
// a run ends in 0 only when the lasting state shows exactly the change the same command makes
// without a fault; otherwise it ends in 40006 (or 40005) and the state is as it was, or, when
// only the read after the change failed, the whole change is there and no status line. Every run
// releases everything it obtained.
#include "tests/lab/e2e/lab_run.h"
#include "tests/support/file_bytes.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <future>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr DWORD exit_ok = 0;
constexpr DWORD exit_parameter_error = 40005;
constexpr DWORD exit_device_control_failed = 40006;

const std::wstring speakers_id = L"{0.0.0.00000000}.{5eeb0000-0000-4000-8000-0000000000a1}";
const std::wstring headphones_id = L"{0.0.0.00000000}.{5eeb0000-0000-4000-8000-0000000000b2}";

std::string narrow(const std::wstring& text) {
  return std::string(text.begin(), text.end());
}

// The setup's defaults: a run that switched a role and put it back leaves them in the state.
const struct {
  const char* key;
  const std::wstring& device;
} setup_defaults[] = {{"render.console", speakers_id},
                      {"render.multimedia", headphones_id},
                      {"render.communications", headphones_id}};

// The lasting state a run left: the state file without its count of changes and without the
// entries that hold the setup's own values; {} for none.
nlohmann::json lasting(const lab_session& lab) {
  const std::string text = lab.state();
  nlohmann::json state = text.empty() ? nlohmann::json::object() : nlohmann::json::parse(text);
  state.erase("changes");
  if (state.contains("defaults")) {
    for (const auto& entry : setup_defaults) {
      if (state["defaults"].contains(entry.key) &&
          state["defaults"][entry.key] == narrow(entry.device))
        state["defaults"].erase(entry.key);
    }
  }
  // Sections a run wrote nothing into are no change.
  for (auto section = state.begin(); section != state.end();) {
    if (section->is_object() && section->empty())
      section = state.erase(section);
    else
      ++section;
  }
  return state;
}

// One command and the change it asks for: the JSON pointer into the state and the value there.
struct sweep_command {
  const char* name;
  std::wstring argument;
  const char* pointer;
  nlohmann::json value;
  // Made of changes one after another (the roles of "*"): a service that stops answering part
  // way leaves those before, which nobody can put back then; never one not asked for.
  bool in_steps = false;
};

// Whether every entry of part is in whole, with the same value.
bool is_part_of(const nlohmann::json& part, const nlohmann::json& whole) {
  // An empty object flattens to one entry of its own.
  if (part.empty())
    return true;
  const nlohmann::json flat = part.flatten();
  for (const auto& entry : flat.items()) {
    const nlohmann::json::json_pointer at(entry.key());
    if (!whole.contains(at) || whole[at] != entry.value())
      return false;
  }
  return true;
}

void PrintTo(const std::tuple<sweep_command, bool>& p, std::ostream* os) {
  *os << std::get<0>(p).name << (std::get<1>(p) ? ", each call alone" : ", from each call on");
}

std::string device_entry(const std::wstring& id, const char* key) {
  // A JSON pointer escapes "/" and "~"; the ids hold neither.
  return "/devices/" + narrow(id) + "/" + key;
}

const std::string speakers_level = device_entry(speakers_id, "level");
const std::string speakers_mute = device_entry(speakers_id, "mute");
const std::string headphones_level = device_entry(headphones_id, "level");
const std::string headphones_mute = device_entry(headphones_id, "mute");

// The setup's volume of the speakers' codec is -12 dB on -64..0 by 0.5 (25 %): 50 % is -6 dB,
// 60 % -4.5 dB, +1 the step nearest 26 %.
const sweep_command commands[] = {
    {"m50", L"m50", speakers_level.c_str(), 0.500001},
    {"m+5", L"m+5", speakers_level.c_str(), 0.350001},
    {"m-", L"m-", speakers_mute.c_str(), true},
    {"#0=50", L"#0=50", "/parts/sweep-codec~11/levels", {-6.0, -6.0}},
    {"#0=+1", L"#0=+1", "/parts/sweep-codec~11/levels", {-11.5, -11.5}},
    {"#0=-", L"#0=-", "/parts/sweep-codec~12/mute", true},
    {"b50 #0=60", L"b50 #0=60", "/parts/sweep-codec~11/levels", {-10.5, -4.5}},
    {"$\"NAME\" m50", L"$\"Sweep Headphones (Lab)\" m50", headphones_level.c_str(), 0.500001},
    {"$\"{id}\" m!", L"$\"" + headphones_id + L"\" m!", headphones_mute.c_str(), true},
    {"@NAME=50", L"@Player=50", "/sessions/player/level", 0.500001},
    {"*", L"*", "/defaults/render.communications", narrow(speakers_id), true},
    {"*1", L"*1", "/defaults/render.multimedia", narrow(speakers_id)},
    {"$\"__NextOut__:A|B\" *0", L"$\"__NextOut__:Sweep Headphones|Sweep Speakers\" *0",
     "/defaults/render.console", narrow(headphones_id)},
};

// What one run with call `fault` failing left; the trace names the call.
struct faulted_run {
  std::size_t fault = 0;
  child_result result;
  nlohmann::json state;
  std::string ledger_problems;
};

// A command, and whether the failing call fails alone (else every call from it on fails).
class lab_sweep : public ::testing::TestWithParam<std::tuple<sweep_command, bool>> {};

TEST_P(lab_sweep, each_single_failing_call_leaves_the_asked_change_or_nothing) {
  ASSERT_FALSE(quarn_exe().empty()) << "QUARN_EXE must hold the Windows path of quarn.exe";
  const sweep_command& command = std::get<0>(GetParam());
  const bool alone = std::get<1>(GetParam());
  const std::wstring stem =
      L"sweep-" + std::to_wstring(&command - commands) + (alone ? L"-alone" : L"-on");
  // A few labs of their own, so that runs go side by side.
  constexpr std::size_t side_by_side = 4;
  std::vector<lab_session> labs;
  for (std::size_t i = 0; i < side_by_side; ++i)
    labs.emplace_back(L"fault_sweep.json", stem + L"-" + std::to_wstring(i));

  // Without a fault: exactly the asked change, and the number of calls to fail in turn.
  const child_result clean = labs[0].run({command.argument});
  ASSERT_TRUE(clean.started);
  ASSERT_EQ(clean.exit_code, exit_ok) << clean.output;
  ASSERT_EQ(labs[0].ledger_problems(), "");
  const std::size_t calls = labs[0].ledger_calls();
  ASSERT_GT(calls, 5u);
  const nlohmann::json changed = lasting(labs[0]);
  const nlohmann::json::json_pointer pointer(command.pointer);
  ASSERT_TRUE(changed.contains(pointer)) << changed.dump();
  if (command.value.is_number()) {
    EXPECT_NEAR(changed[pointer].get<double>(), command.value.get<double>(), 0.0001);
  } else if (command.value.is_array()) {
    ASSERT_EQ(changed[pointer].size(), command.value.size()) << changed.dump();
    for (std::size_t i = 0; i < command.value.size(); ++i)
      EXPECT_NEAR(changed[pointer][i].get<double>(), command.value[i].get<double>(), 0.0001);
  } else {
    EXPECT_EQ(changed[pointer], command.value);
  }
  const nlohmann::json unchanged = nlohmann::json::object();
  ASSERT_NE(changed, unchanged);

  // The labs take the calls in turns: call n fails alone in lab n % side_by_side.
  std::vector<faulted_run> runs(calls);
  for (std::size_t first = 0; first < calls; first += side_by_side) {
    std::vector<std::future<child_result>> started;
    for (std::size_t i = 0; i < side_by_side && first + i < calls; ++i) {
      const std::size_t n = first + i;
      const lab_session& lab = labs[i];
      lab.reset_state();
      lab.clear_ledger();
      // Call n alone, or every call from n on, as a service that stopped answering.
      labs[i].set_faults(R"js([{"object": "*", "method": "*", "after": )js" + std::to_string(n) +
                         (alone ? R"js(, "calls": 1}])js" : "}]"));
      runs[n].fault = n;
      started.push_back(std::async(std::launch::async,
                                   [&lab, &command] { return lab.run_apart({command.argument}); }));
    }
    for (std::size_t i = 0; i < started.size(); ++i) {
      faulted_run& run = runs[first + i];
      run.result = started[i].get();
      run.state = lasting(labs[i]);
      run.ledger_problems = labs[i].ledger_problems();
    }
  }

  std::size_t done = 0;
  std::size_t unread = 0;
  for (const faulted_run& run : runs) {
    SCOPED_TRACE("call " + std::to_string(run.fault) + " of " + std::to_string(calls) +
                 " failing: exit " + std::to_string(run.result.exit_code) + ", output\n" +
                 run.result.output + "state " + run.state.dump() + ", asked " + changed.dump());
    ASSERT_TRUE(run.result.started);
    ASSERT_FALSE(run.result.timed_out);
    EXPECT_EQ(run.ledger_problems, "");
    if (run.result.exit_code == exit_ok) {
      ++done;
      EXPECT_EQ(run.state, changed);
    } else {
      EXPECT_TRUE(run.result.exit_code == exit_device_control_failed ||
                  run.result.exit_code == exit_parameter_error);
      // A change made whose state could not be read back: the whole change, and no status
      // line, which would show a level never read.
      const bool unread_after = run.result.exit_code == exit_device_control_failed &&
                                run.state == changed &&
                                run.result.output.find("Control: ") == std::string::npos;
      unread += unread_after ? 1 : 0;
      if (command.in_steps && !alone) {
        EXPECT_TRUE(is_part_of(run.state, changed));
      } else if (!unread_after) {
        EXPECT_EQ(run.state, unchanged);
      }
    }
  }
  std::printf("[ sweep    ] %s, %s: %zu calls failed in turn, %zu runs still made the change, "
              "%zu made it and could not read it back\n",
              command.name, alone ? "each call alone" : "from each call on", calls, done, unread);
}

INSTANTIATE_TEST_SUITE_P(commands, lab_sweep,
                         ::testing::Combine(::testing::ValuesIn(commands), ::testing::Bool()));

// Whether every line of errors names an item of the profile as a command selects it, with
// one of the three things that can happen to it; there is at least one.
bool names_each_item(const std::string& errors) {
  if (errors.empty())
    return false;
  std::size_t at = 0;
  while (at < errors.size()) {
    const std::size_t end = errors.find("\r\n", at);
    if (end == std::string::npos)
      return false;
    const std::string line = errors.substr(at, end - at);
    bool named = false;
    for (const char* kind : {"Not found, not restored: $\"", "Could not be read, not restored: $\"",
                             "Refused, not restored: $\""})
      named = named || line.rfind(kind, 0) == 0;
    if (!named)
      return false;
    at = end + 2;
  }
  return true;
}

// A profile of the sweep's setup that differs from it in every kind of value (levels with a
// balance, mutes, a session, a second device), written beside the lab's state; the lab is
// back at the setup's state after it. Empty when a step failed.
std::wstring write_sweep_profile(const lab_session& lab) {
  for (const std::vector<std::wstring>& command :
       std::vector<std::vector<std::wstring>>{{L"b40", L"#0=70-"},
                                              {L"m20-"},
                                              {L"@Player=10-"},
                                              {L"$\"Sweep Headphones (Lab)\"", L"m33"}}) {
    if (lab.run(command).exit_code != exit_ok)
      return std::wstring();
  }
  const child_result saved = lab.run({L"-j"});
  const std::wstring profile = lab.state_path() + L".profile.json";
  if (saved.exit_code != exit_ok || !write_file_bytes(profile, saved.output))
    return std::wstring();
  lab.reset_state();
  return profile;
}

TEST(lab_sweep_restore_lines, each_fault_names_its_item_with_what_happened) {
  lab_session lab(L"fault_sweep.json", L"sweep-restore-lines");
  const std::wstring profile = write_sweep_profile(lab);
  ASSERT_FALSE(profile.empty());
  const struct {
    const char* fault;
    const char* line;
  } cases[] = {
      {R"js({"object": "sweep-codec/1", "method": "IAudioVolumeLevel::SetLevelAllChannels"})js",
       "Refused, not restored: $\"Sweep Speakers (Lab)\" #\"Jack\""},
      {R"js({"object": "sweep-codec/1", "method": "IAudioVolumeLevel::GetLevelRange"})js",
       "Could not be read, not restored: $\"Sweep Speakers (Lab)\" #\"Jack\""},
      {R"js({"object": "Sweep Headphones (Lab)",
             "method": "IAudioEndpointVolume::SetMasterVolumeLevelScalar"})js",
       "Refused, not restored: $\"Sweep Headphones (Lab)\" m"},
      {R"js({"object": "*", "method": "ISimpleAudioVolume::SetMasterVolume"})js",
       "Refused, not restored: $\"Sweep Speakers (Lab)\" @\"Player\""},
      {R"js({"object": "*", "method": "IAudioSessionManager2::GetSessionEnumerator"})js",
       "Could not be read, not restored: $\"Sweep Speakers (Lab)\" @\"Player\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    lab.reset_state();
    lab.clear_ledger();
    lab.set_faults(std::string("[") + c.fault + "]");
    const child_result run = lab.run_apart_kept({L"-r", profile});
    EXPECT_EQ(run.exit_code, exit_device_control_failed) << run.output;
    EXPECT_EQ(run.errors, std::string(c.line) + "\r\n") << run.output;
    EXPECT_EQ(lab.ledger_problems(), "");
  }
  DeleteFileW(profile.c_str());
}

// -r of a profile that differs from the setup in every kind of value, under each failing call
// alone or from each call on: each control holds its old levels or the profile's, never a mix;
// a run ends in 0 only with the whole profile there, and in 40006 only with each item it did
// not restore named on standard error with what happened to it.
class lab_sweep_restore : public ::testing::TestWithParam<bool> {};

TEST_P(lab_sweep_restore, each_control_is_left_old_or_restored_and_each_item_not_restored_named) {
  ASSERT_FALSE(quarn_exe().empty()) << "QUARN_EXE must hold the Windows path of quarn.exe";
  const bool alone = GetParam();
  constexpr std::size_t side_by_side = 4;
  std::vector<lab_session> labs;
  for (std::size_t i = 0; i < side_by_side; ++i)
    labs.emplace_back(L"fault_sweep.json", L"sweep-restore-" +
                                               std::wstring(alone ? L"alone-" : L"on-") +
                                               std::to_wstring(i));
  const std::wstring profile = write_sweep_profile(labs[0]);
  ASSERT_FALSE(profile.empty());

  labs[0].reset_state();
  labs[0].clear_ledger();
  const child_result clean = labs[0].run_apart_kept({L"-r", profile});
  ASSERT_EQ(clean.exit_code, exit_ok) << clean.output << clean.errors;
  ASSERT_EQ(clean.errors, "");
  ASSERT_EQ(labs[0].ledger_problems(), "");
  const std::size_t calls = labs[0].ledger_calls();
  const nlohmann::json restored = lasting(labs[0]);
  const nlohmann::json::json_pointer codec("/parts/sweep-codec~11/levels");
  ASSERT_TRUE(restored.contains(codec)) << restored.dump();
  ASSERT_EQ(restored[codec].size(), 2u);
  // The setup's own levels, which a reset state leaves out.
  const nlohmann::json old_codec = {-12.0, -12.0};

  std::size_t done = 0;
  std::size_t named = 0;
  for (std::size_t first = 0; first < calls; first += side_by_side) {
    std::vector<std::future<child_result>> started;
    for (std::size_t i = 0; i < side_by_side && first + i < calls; ++i) {
      const std::size_t n = first + i;
      const lab_session& lab = labs[i];
      lab.reset_state();
      lab.clear_ledger();
      labs[i].set_faults(R"js([{"object": "*", "method": "*", "after": )js" + std::to_string(n) +
                         (alone ? R"js(, "calls": 1}])js" : "}]"));
      started.push_back(std::async(std::launch::async, [&lab, &profile] {
        return lab.run_apart_kept({L"-r", profile});
      }));
    }
    for (std::size_t i = 0; i < started.size(); ++i) {
      const child_result run = started[i].get();
      const nlohmann::json state = lasting(labs[i]);
      SCOPED_TRACE("call " + std::to_string(first + i) + " of " + std::to_string(calls) +
                   " failing: exit " + std::to_string(run.exit_code) + ", output\n" + run.output +
                   "errors\n" + run.errors + "state " + state.dump());
      ASSERT_TRUE(run.started);
      ASSERT_FALSE(run.timed_out);
      EXPECT_EQ(labs[i].ledger_problems(), "");
      const nlohmann::json codec_now = state.contains(codec) ? state[codec] : old_codec;
      EXPECT_TRUE(codec_now == old_codec || codec_now == restored[codec]) << codec_now.dump();
      if (run.exit_code == exit_ok) {
        ++done;
        EXPECT_EQ(state, restored);
        EXPECT_EQ(run.errors, "");
      } else {
        EXPECT_EQ(run.exit_code, exit_device_control_failed);
        EXPECT_TRUE(names_each_item(run.errors));
        named += names_each_item(run.errors) ? 1 : 0;
      }
    }
  }
  DeleteFileW(profile.c_str());
  std::printf("[ sweep    ] -r, %s: %zu calls failed in turn, %zu runs restored it whole, %zu "
              "named what they did not\n",
              alone ? "each call alone" : "from each call on", calls, done, named);
}

INSTANTIATE_TEST_SUITE_P(restore, lab_sweep_restore, ::testing::Bool());

TEST(lab_sweep_levels, an_unreadable_range_sends_no_level_and_changes_nothing) {
  lab_session lab(L"fault_sweep.json", L"sweep-range");
  lab.set_faults(
      R"js([{"object": "sweep-codec/1", "method": "IAudioVolumeLevel::GetLevelRange"}])js");
  const child_result run = lab.run({L"#0=50"});
  EXPECT_EQ(run.exit_code, exit_device_control_failed);
  // No status line: it would show a level that was never read.
  EXPECT_EQ(run.output, "Device: Sweep Speakers (Lab)\r\nDevice control failed.");
  EXPECT_EQ(lab.part_levels("sweep-codec/1"), std::vector<double>());
  EXPECT_EQ(lasting(lab), nlohmann::json::object());
  EXPECT_EQ(lab.ledger_problems(), "");
}

} // namespace
