// The default switch of the real quarn.exe against the lab's policy configuration service: the
// defaults it changes last in the lab's state and show in later runs. Desktop setup: Speakers
// are the default playback device and Microphone the default recording device, for every role.
#include "tests/lab/e2e/lab_defaults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr DWORD exit_ok = 0;
constexpr DWORD exit_parameter_error = 40005;
constexpr DWORD exit_device_control_failed = 40006;

const std::string speakers_id = "{0.0.0.00000000}.{6c616201-0000-4000-8000-000000000001}";
const std::string headphones_id = "{0.0.0.00000000}.{6c616201-0000-4000-8000-000000000002}";
const std::string microphone_id = "{0.0.1.00000000}.{6c616201-0000-4000-8000-000000000004}";
const std::string line_in_id = "{0.0.1.00000000}.{6c616201-0000-4000-8000-000000000005}";

TEST(lab_default_switch, the_new_default_playback_device_lasts_into_the_next_run) {
  ASSERT_FALSE(quarn_exe().empty()) << "QUARN_EXE must hold the Windows path of quarn.exe";
  const lab_session lab(L"desktop.json", L"default_all");
  const run_outcome before = run_clean(lab, {L"m+0"});
  EXPECT_EQ(before.output.rfind("Device: Speakers (Lab)\r\n", 0), 0u) << before.output;

  const run_outcome switched = run_clean(lab, {L"$Headphones *"});
  EXPECT_EQ(switched.output, "Device: Headphones (Lab)\r\nDefault: Headphones (Lab)\r\n");
  EXPECT_EQ(switched.exit_code, exit_ok);
  EXPECT_EQ(defaults_in_state(lab, "render", speakers_id),
            std::vector<std::string>(3, headphones_id));
  EXPECT_EQ(defaults_in_state(lab, "capture", microphone_id),
            std::vector<std::string>(3, microphone_id));

  const run_outcome after = run_clean(lab, {L"m+0"});
  EXPECT_EQ(after.output,
            "Device: Headphones (Lab)\r\nControl: Headphones (Lab) : Volume =  40\r\n");
  EXPECT_EQ(after.exit_code, exit_ok);
}

TEST(lab_default_switch, a_recording_device_changes_the_recording_default_only) {
  const lab_session lab(L"desktop.json", L"default_capture");
  EXPECT_EQ(run_clean(lab, {L"$Line *"}).output,
            "Device: Line In (Lab)\r\nDefault: Line In (Lab)\r\n");
  EXPECT_EQ(defaults_in_state(lab, "capture", microphone_id),
            std::vector<std::string>(3, line_in_id));
  EXPECT_EQ(defaults_in_state(lab, "render", speakers_id),
            std::vector<std::string>(3, speakers_id));
  EXPECT_EQ(run_clean(lab, {L"$__In__"}).output, "Device: Line In (Lab)\r\n");

  const run_outcome back = run_clean(lab, {L"$Microphone *"});
  EXPECT_EQ(back.output, "Device: Microphone (Lab)\r\nDefault: Microphone (Lab)\r\n");
  EXPECT_EQ(back.exit_code, exit_ok);
  EXPECT_EQ(defaults_in_state(lab, "capture", microphone_id),
            std::vector<std::string>(3, microphone_id));
  EXPECT_EQ(defaults_in_state(lab, "render", speakers_id),
            std::vector<std::string>(3, speakers_id));
  EXPECT_EQ(run_clean(lab, {L"$__In__"}).output, "Device: Microphone (Lab)\r\n");
  EXPECT_EQ(run_clean(lab, {L"$__Out__"}).output, "Device: Speakers (Lab)\r\n");
}

TEST(lab_default_switch, one_role_changes_that_role_alone) {
  struct role_case {
    const wchar_t* unit;
    std::vector<std::string> render;
  } const cases[] = {
      {L"*0", {headphones_id, speakers_id, speakers_id}},
      {L"*1", {speakers_id, headphones_id, speakers_id}},
      {L"*2", {speakers_id, speakers_id, headphones_id}},
  };
  for (const role_case& c : cases) {
    const lab_session lab(L"desktop.json", L"default_role");
    const run_outcome switched = run_clean(lab, {L"$Headphones", c.unit});
    EXPECT_EQ(switched.output, "Device: Headphones (Lab)\r\nDefault: Headphones (Lab)\r\n")
        << c.unit;
    EXPECT_EQ(switched.exit_code, exit_ok) << c.unit;
    EXPECT_EQ(defaults_in_state(lab, "render", speakers_id), c.render) << c.unit;
    EXPECT_EQ(defaults_in_state(lab, "capture", microphone_id),
              std::vector<std::string>(3, microphone_id))
        << c.unit;
    // quarn's own default device is the console role's.
    const std::string next = run_clean(lab, {L"$"}).output;
    EXPECT_EQ(next, c.render[0] == headphones_id ? "Device: Headphones (Lab)\r\n"
                                                 : "Device: Speakers (Lab)\r\n")
        << c.unit;
  }
}

TEST(lab_default_switch, a_refused_or_missing_service_gives_40006_after_the_device_line) {
  for (const char* method :
       {"IPolicyConfig::SetDefaultEndpoint", "IClassFactory::CreateInstance"}) {
    lab_session lab(L"desktop.json", L"default_refused");
    lab.set_faults(std::string("[{\"object\": \"*\", \"method\": \"") + method + "\"}]");
    const run_outcome refused = run_clean(lab, {L"$Headphones * m50"});
    EXPECT_EQ(refused.output, "Device: Headphones (Lab)\r\nDevice control failed.") << method;
    EXPECT_EQ(refused.exit_code, exit_device_control_failed) << method;
    EXPECT_EQ(defaults_in_state(lab, "render", speakers_id),
              std::vector<std::string>(3, speakers_id))
        << method;
    // The volume after the switch was never reached.
    lab.set_faults("");
    EXPECT_EQ(run_clean(lab, {L"$Headphones m+0"}).output,
              "Device: Headphones (Lab)\r\nControl: Headphones (Lab) : Volume =  40\r\n")
        << method;
  }
}

TEST(lab_default_switch, switches_and_sets_in_one_argument) {
  const lab_session lab(L"desktop.json", L"default_and_volume");
  const run_outcome both = run_clean(lab, {L"$Headphones * m50"});
  EXPECT_EQ(both.output, "Device: Headphones (Lab)\r\nDefault: Headphones (Lab)\r\n"
                         "Control: Headphones (Lab) : Volume =  50\r\n");
  EXPECT_EQ(both.exit_code, exit_ok);
  EXPECT_EQ(run_clean(lab, {L"m+0"}).output,
            "Device: Headphones (Lab)\r\nControl: Headphones (Lab) : Volume =  50\r\n");
}

// A role number is read whole, its sign with it, before anything changes.
TEST(lab_default_switch, a_role_beyond_the_three_changes_nothing) {
  for (const wchar_t* argument : {L"$Headphones *3 m50", L"$Headphones *4294967296 m50",
                                  L"$Headphones *-1 m50", L"$Headphones *+1 m50"}) {
    const lab_session lab(L"desktop.json", L"default_bad_role");
    const run_outcome bad = run_clean(lab, {argument});
    EXPECT_EQ(bad.output, "Device: Headphones (Lab)\r\nparameter error.") << argument;
    EXPECT_EQ(bad.exit_code, exit_parameter_error) << argument;
    EXPECT_EQ(defaults_in_state(lab, "render", speakers_id),
              std::vector<std::string>(3, speakers_id))
        << argument;
  }
}

} // namespace
