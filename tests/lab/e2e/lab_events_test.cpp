// quarn -e against the lab's events setup: the report with what plays and every device, then
// exactly one JSON line for each change that other processes and the tests make, in order,
// ended by Ctrl+C; every wait has a bound.
#include "tests/e2e/console_child.h"
#include "tests/lab/e2e/lab_run.h"
#include "tests/support/test_text.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// Two tests start quarn as a child process and compare its JSON with fixed values. Both build an
// events_lab, which owns the lab session and keeps an environment variable set for as long as it
// lives. The first test parses one finished report. The second keeps a listening child open and
// alternates one change with one blocking read, so a missing, extra or misplaced line shows up as
// a mismatch at some step or in the final read. Both end by checking the ledger, once their quarn
// processes have been waited for.
constexpr DWORD exit_ok = 0;
// Generous bounds on waits for something that must come; nothing here is timed.
constexpr DWORD line_bound_ms = 30000;

const char* const speakers_id = "{0.0.0.00000000}.{6c616204-0000-4000-8000-000000000001}";
const char* const headphones_id = "{0.0.0.00000000}.{6c616204-0000-4000-8000-000000000002}";

// One line of the output: one JSON object with its event and its time, on one line.
json event_of(const std::string& line) {
  // The first line break must also be the last two characters, so a second line in the text fails
  // here, and so does empty text.
  EXPECT_EQ(line.find("\r\n"), line.size() - 2) << line;
  // With exceptions off, bad text parses to a value that is not an object; the caller then gets an
  // empty object and its own checks fail without a throw.
  const json parsed = json::parse(line, nullptr, false);
  EXPECT_TRUE(parsed.is_object()) << line;
  if (!parsed.is_object())
    return json::object();
  EXPECT_TRUE(parsed.contains("event")) << line;
  EXPECT_TRUE(parsed.value("time", std::string()).size() == 24) << line;
  return parsed;
}

struct events_lab {
  lab_session lab{L"events.json", L"events"};
  // Child processes inherit this variable when they start, so it has to be set before the first
  // run; the destructor removes it so that it doesn't reach later tests.
  events_lab() { SetEnvironmentVariableW(L"QUARN_LAB_PROCESSES", L"player=0;paint=0;chat=0"); }
  ~events_lab() { SetEnvironmentVariableW(L"QUARN_LAB_PROCESSES", nullptr); }

  void run_ok(const std::vector<std::wstring>& arguments) const {
    const child_result result = lab.run(arguments);
    EXPECT_EQ(result.exit_code, exit_ok) << result.output;
  }
};

TEST(lab_events, the_report_shows_what_plays_and_every_device) {
  events_lab e;
  const child_result report = e.lab.run({L"-j"});
  ASSERT_EQ(report.exit_code, exit_ok);
  // Not const on purpose: indexing a missing key then inserts null, which fails the comparisons
  // below, whereas on a const object it would be undefined.
  json document = json::parse(report.output, nullptr, false);
  ASSERT_TRUE(document.is_object()) << report.output;
  ASSERT_TRUE(document["devices"].is_array() && document["devices"].size() == 2) << report.output;
  json& speakers = document["devices"][0];
  // 0.5 and 0.25 have exact binary forms, so plain equality is enough for the peaks.
  EXPECT_EQ(speakers["master"]["peak"], 0.5);
  EXPECT_EQ(document["devices"][1]["master"]["peak"], 0.0);
  ASSERT_EQ(speakers["sessions"].size(), 2u) << report.output;
  EXPECT_EQ(speakers["sessions"][0]["name"], "Player");
  EXPECT_EQ(speakers["sessions"][0]["state"], "active");
  EXPECT_EQ(speakers["sessions"][0]["peak"], 0.25);
  EXPECT_EQ(speakers["sessions"][1]["name"], "Paint");
  EXPECT_EQ(speakers["sessions"][1]["state"], "inactive");
  EXPECT_EQ(speakers["sessions"][1]["peak"], 0.0);
  // The whole array is compared, so an extra device, an extra key or another order fails. The x
  // delimiter is needed because the names end in )" and would close a plain raw string.
  EXPECT_EQ(document["other_devices"], json::parse(R"x([
    {"id": "{0.0.0.00000000}.{6c616204-0000-4000-8000-000000000003}",
     "name": "Digital Output (Lab)", "flow": "playback", "state": "disabled"},
    {"id": "{0.0.0.00000000}.{6c616204-0000-4000-8000-000000000004}",
     "name": "Line Out (Lab)", "flow": "playback", "state": "unplugged"}])x"));
  // The key order: each new key after the old ones.
  std::vector<std::string> keys;
  // The default json type sorts its keys and would give devices, other_devices, version whatever
  // the output said; ordered_json keeps them as written.
  const nlohmann::ordered_json in_order = nlohmann::ordered_json::parse(report.output);
  for (const auto& item : in_order.items())
    keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "devices", "other_devices"}));
  EXPECT_EQ(e.lab.ledger_problems(1), "");
}

TEST(lab_events, one_line_for_each_change_in_order) {
  events_lab e;
  // The child below is started directly and not through lab.run, so the environment must be ready
  // before it.
  e.lab.set_environment();
  console_child quarn(quarn_exe(), {L"-e"});
  ASSERT_TRUE(quarn.started()) << "error " << quarn.start_error();
  // Takes the report off the output first; otherwise the first step would be compared with it.
  json report = event_of(quarn.read_lines(1, line_bound_ms));
  EXPECT_EQ(report["event"], "report");
  EXPECT_EQ(report["report"]["devices"].size(), 2u);
  EXPECT_EQ(report["report"]["other_devices"].size(), 2u);

  // The expected value sits at line[key][field]: for the mute, line["master"]["mute"] must be
  // true.
  struct step {
    const char* name;
    std::function<void()> act;
    const char* event;
    const char* device_id;
    const char* key;
    const char* field;
    json value;
  };
  // The order matters, as steps build on each other: the chat session opened by the third is the
  // one whose level the fourth sets and the fifth closes.
  const step steps[] = {
      {"a level from another process", [&] { e.run_ok({L"m50"}); }, "master", speakers_id, "master",
       "volume", 50},
      {"a mute", [&] { e.run_ok({L"m-"}); }, "master", speakers_id, "master", "mute", true},
      {"a session opens", [&] { ASSERT_TRUE(e.lab.set_session_state("chat", "active")); },
       "session_opened", speakers_id, "session", "name", "Chat App"},
      {"its level", [&] { e.run_ok({L"@chat=30"}); }, "session", speakers_id, "session", "volume",
       30},
      {"it closes", [&] { ASSERT_TRUE(e.lab.set_session_state("chat", "absent")); },
       "session_closed", speakers_id, "session", "name", "Chat App"},
      {"a default switch",
       [&] {
         e.run_ok({L"$Headphones", L"*"});
       },
       "default", headphones_id, "device", "default",
       json::array({"console", "multimedia", "communications"})},
      {"an unplug", [&] { e.lab.set_device_state(headphones_id, "unplugged"); }, "device_inactive",
       headphones_id, "device", "state", "unplugged"},
      {"a replug", [&] { e.lab.set_device_state(headphones_id, "active"); }, "device_active",
       headphones_id, "device", "name", "Headphones (Lab)"},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.name);
    // A failed ASSERT inside a step's lambda leaves only the lambda, so the read below still runs.
    s.act();
    json line = event_of(quarn.read_lines(1, line_bound_ms));
    EXPECT_EQ(line.value("event", ""), s.event) << line.dump();
    // Stops the test before indexing a line that lacks these objects, such as the empty one
    // event_of returns for bad text.
    ASSERT_TRUE(line.contains("device") && line.contains(s.key)) << line.dump();
    EXPECT_EQ(line["device"]["id"], s.device_id) << line.dump();
    EXPECT_EQ(line[s.key][s.field], s.value) << line.dump();
  }

  // Ctrl+C ends it with 0 and nothing more: each change gave one line.
  EXPECT_TRUE(quarn.send_ctrl_c()) << "error " << GetLastError();
  // Starts as a failure, so an exit code that is never written can't pass for 0.
  DWORD code = 1;
  EXPECT_TRUE(quarn.wait_exit(line_bound_ms, &code)) << "still running after Ctrl+C";
  EXPECT_EQ(code, exit_ok);
  // Catches a surplus line after the last step, which no later read in the loop would meet.
  EXPECT_EQ(quarn.read_rest(line_bound_ms), "");
  // The events and the four runs of quarn released everything.
  EXPECT_EQ(e.lab.ledger_problems(5), "");
}

} // namespace
