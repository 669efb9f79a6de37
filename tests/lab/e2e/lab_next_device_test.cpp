// The next device of a flow through the real quarn.exe against the lab's policy configuration
// service: each switch lasts in the lab's state, so the next run goes on from it. Desktop
// setup: Speakers, Headphones and Digital Output play, Speakers the default; Microphone (the
// default) and Line In record.
#include "tests/lab/e2e/lab_defaults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr DWORD exit_ok = 0;
constexpr DWORD exit_parameter_error = 40005;
constexpr DWORD exit_device_control_failed = 40006;

std::string device_id(int n) {
  return std::string(n >= 4 ? "{0.0.1.00000000}" : "{0.0.0.00000000}") +
         ".{6c616201-0000-4000-8000-00000000000" + std::to_string(n) + "}";
}
const std::string speakers_id = device_id(1);
const std::string headphones_id = device_id(2);
const std::string digital_id = device_id(3);
const std::string microphone_id = device_id(4);
const std::string line_in_id = device_id(5);

std::string switched(const char* name) {
  return std::string("Device: ") + name + "\r\nDefault: " + name + "\r\n";
}

TEST(lab_next_device, each_switch_goes_on_from_the_last_in_the_order_of_the_list_or_the_devices) {
  struct step {
    const char* name;
    const std::string* id;
  };
  struct round_case {
    const wchar_t* argument;
    bool capture;
    std::vector<step> steps;
  } const rounds[] = {
      {L"$__NextOut__ *",
       false,
       {{"Headphones (Lab)", &headphones_id},
        {"Digital Output (Lab)", &digital_id},
        {"Speakers (Lab)", &speakers_id}}},
      {L"$\"__NextOut__:Speakers|Headphones\" *",
       false,
       {{"Headphones (Lab)", &headphones_id}, {"Speakers (Lab)", &speakers_id}}},
      {L"$__NextIn__ *",
       true,
       {{"Line In (Lab)", &line_in_id}, {"Microphone (Lab)", &microphone_id}}},
      {L"$\"__NextIn__:Line|Microphone\" *",
       true,
       {{"Line In (Lab)", &line_in_id}, {"Microphone (Lab)", &microphone_id}}},
  };
  for (const round_case& r : rounds) {
    const lab_session lab(L"desktop.json", L"next_round");
    for (const step& s : r.steps) {
      const run_outcome run = run_clean(lab, {r.argument});
      EXPECT_EQ(run.output, switched(s.name)) << s.name;
      EXPECT_EQ(run.exit_code, exit_ok) << s.name;
      EXPECT_EQ(defaults_in_state(lab, r.capture ? "capture" : "render",
                                  r.capture ? microphone_id : speakers_id),
                std::vector<std::string>(3, *s.id))
          << s.name;
      EXPECT_EQ(defaults_in_state(lab, r.capture ? "render" : "capture",
                                  r.capture ? speakers_id : microphone_id),
                std::vector<std::string>(3, r.capture ? speakers_id : microphone_id))
          << s.name;
    }
  }
}

TEST(lab_next_device, the_hotkey_with_a_volume_sets_the_device_it_switched_to) {
  const lab_session lab(L"desktop.json", L"next_volume");
  const run_outcome run = run_clean(lab, {L"$\"__NextOut__:Digital|Speakers\" * m40"});
  EXPECT_EQ(run.output,
            switched("Digital Output (Lab)") + "Control: Digital Output (Lab) : Volume =  40\r\n");
  EXPECT_EQ(run.exit_code, exit_ok);
  EXPECT_EQ(run_clean(lab, {L"m+0"}).output,
            "Device: Digital Output (Lab)\r\nControl: Digital Output (Lab) : Volume =  40\r\n");
}

TEST(lab_next_device, errors_change_no_default) {
  struct error_case {
    const wchar_t* argument;
    std::vector<const char*> unplugged; // device ids by number, unplugged before the run
    std::string output;
    DWORD exit_code;
  } const cases[] = {
      {L"$\"__NextOut__:\" *", {}, "parameter error.", exit_parameter_error},
      {L"$\"__NextOut__:Speakers|\" *", {}, "parameter error.", exit_parameter_error},
      {L"$\"__NextIn__:Line||Microphone\" *", {}, "parameter error.", exit_parameter_error},
      {L"$\"__NextOut__:USB|Bluetooth\" *",
       {},
       "Device control failed.",
       exit_device_control_failed},
      {L"$\"__NextOut__:Line\" *", {}, "Device control failed.", exit_device_control_failed},
      {L"$__NextIn__ *", {"4", "5"}, "Device control failed.", exit_device_control_failed},
  };
  for (const error_case& c : cases) {
    const lab_session lab(L"desktop.json", L"next_error");
    for (const char* n : c.unplugged)
      lab.set_device_state(device_id(std::stoi(n)), "unplugged");
    // A list that is no list is refused before anything is asked of the audio service.
    const run_outcome run =
        run_clean(lab, {c.argument}, c.exit_code == exit_parameter_error ? 0 : 1);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(defaults_in_state(lab, "render", speakers_id),
              std::vector<std::string>(3, speakers_id));
    EXPECT_EQ(defaults_in_state(lab, "capture", microphone_id),
              std::vector<std::string>(3, microphone_id));
  }
}

TEST(lab_next_device, the_one_active_device_of_its_flow_is_chosen_again) {
  const lab_session lab(L"desktop.json", L"next_one");
  lab.set_device_state(headphones_id, "unplugged");
  lab.set_device_state(digital_id, "unplugged");
  for (const wchar_t* argument : {L"$__NextOut__ *", L"$\"__NextOut__:Speakers|Headphones\" *"}) {
    const run_outcome run = run_clean(lab, {argument});
    EXPECT_EQ(run.output, switched("Speakers (Lab)"));
    EXPECT_EQ(run.exit_code, exit_ok);
    EXPECT_EQ(defaults_in_state(lab, "render", speakers_id),
              std::vector<std::string>(3, speakers_id));
  }
}

} // namespace
