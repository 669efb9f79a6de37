#include "front/command_state.h"
#include "front/console.h"
#include "front/option_table.h"
#include "front/pages/page_builder.h"
#include "front/program.h"
#include "mixer/zo_mxr_ca.h"
#include "support/stdout_capture.h"

#include "fake_sessions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using zolib::mxr::zo_mxr;
using zolib::mxr::zo_mxr_ca;

// The machine behind every mixer that make_test_mixer makes: one test's at a time.
fakes::fake_audio* test_machine = nullptr;

void make_test_mixer(std::unique_ptr<zo_mxr>& slot) {
  slot = std::make_unique<zo_mxr_ca>(test_machine->new_enumerator());
}

// A process id that names no process: its session goes by its display name.
constexpr DWORD gone = 0x7FFFFFF0;

void speakers(fakes::fake_audio& audio) {
  audio.set_default(eRender, &audio.add_device(L"Speakers", eRender));
}

void speakers_with_a_session(fakes::fake_audio& audio) {
  fakes::fake_device& device = audio.add_device(L"Speakers", eRender);
  fakes::fake_session& player = fakes::attach_sessions(device).add(L"Player", gone);
  player.level = 0.25f;
  player.mute = TRUE;
}

// A name that the code page 1252 holds in one byte and UTF-8 in two.
void lautsprecher(fakes::fake_audio& audio) {
  audio.add_device(L"Lautsprecher S\u00fcd", eRender);
}

// Devices there, but the endpoint list cannot be had: the audio services are out of reach.
void out_of_reach(fakes::fake_audio& audio) {
  audio.add_device(L"Speakers", eRender);
  audio.world.fail("IMMDeviceEnumerator::EnumAudioEndpoints");
}

void no_devices(fakes::fake_audio&) {}

std::string in_code_page(uint32_t code_page, const std::wstring& text) {
  std::string bytes(text.size() * 4 + 1, '\0');
  bytes.resize(WideCharToMultiByte(code_page, 0, text.c_str(), static_cast<int>(text.size()),
                                   bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr));
  return bytes;
}

// A page that an option shows, built here by a page builder over the same machine.
enum class built { nothing, device_map, report, help, version };

std::string built_page(built page, uint32_t code_page, HINSTANCE module) {
  page_builder builder(make_test_mixer);
  switch (page) {
  case built::nothing:
    return "";
  case built::device_map:
    return in_code_page(code_page, builder.build_device_map_page());
  case built::report: {
    narrow_text json;
    builder.build_report(json);
    return std::string(json.text(), json.length());
  }
  case built::help:
    return in_code_page(code_page, builder.build_help_page(module));
  case built::version:
    return in_code_page(code_page, builder.build_version_page());
  }
  return "";
}

const char* const frame = "========================================\r\n";

struct run_outcome {
  uint32_t result = 0;
  bool done = false;
  std::string output;
};

// Runs the arguments as the entry does, over the machine: the state's mixer and every page's
// come from the state's factory. With output_fails, standard output fails every write and
// output holds standard error.
run_outcome run_options(fakes::fake_audio& audio, const std::vector<const wchar_t*>& arguments,
                        uint32_t code_page, bool output_fails = false) {
  test_machine = &audio;
  std::vector<const wchar_t*> argv = {L"quarn.exe"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  run_outcome outcome;
  {
    command_state state;
    state.code_page = code_page;
    state.make_mixer = make_test_mixer;
    state.make_mixer(state.mixer);
    stdout_capture capture(output_fails ? stderr : stdout);
    std::unique_ptr<failing_stdout> failing(output_fails ? new failing_stdout : nullptr);
    outcome.result =
        run_arguments(state, GetModuleHandleW(nullptr), static_cast<int>(argv.size()), argv.data());
    failing.reset();
    outcome.output = capture.text();
    outcome.done = state.done;
  }
  test_machine = nullptr;
  return outcome;
}

struct option_case {
  // What a failure names.
  const char* name;
  std::vector<const wchar_t*> arguments;
  void (*machine)(fakes::fake_audio& audio);
  uint32_t result;
  bool done;
  // Standard output: the built page, then the text.
  built page;
  std::string text;
  uint32_t code_page = CP_UTF8;
};

// The options as the entry runs them, each page's mixer made by the command state's factory
// over the test's machine, never the system's.
TEST(options, show_their_page_over_the_mixer_the_state_makes_and_end_the_run) {
  const std::string speakers_page =
      std::string(frame) + "Speakers\r\n    [M] Speakers (ch=1)\r\n\r\n";
  // The name of lautsprecher in the code page 1252.
  const std::string sued = "Lautsprecher S\xfc"
                           "d";
  const option_case cases[] = {
      {"device info", {L"-d"}, speakers, 0, true, built::nothing, speakers_page},
      {"device info, capital letter", {L"-D"}, speakers, 0, true, built::nothing, speakers_page},
      // Only the letter after "-" counts.
      {"device info, a letter more", {L"-dx"}, speakers, 0, true, built::nothing, speakers_page},
      {"device info, no devices", {L"-d"}, no_devices, 0, true, built::nothing, ""},
      // The page is written in the console's code page.
      {"device info in code page 1252",
       {L"-d"},
       lautsprecher,
       0,
       true,
       built::nothing,
       std::string(frame) + sued + "\r\n    [M] " + sued + " (ch=1)\r\n\r\n",
       1252},
      // An empty page, then the failure: no audio service is no empty machine.
      {"device info, out of reach",
       {L"-d"},
       out_of_reach,
       40006,
       false,
       built::nothing,
       "Device control failed."},
      {"device map", {L"-m"}, speakers, 0, true, built::device_map, ""},
      {"device map, capital letter", {L"-M"}, speakers, 0, true, built::device_map, ""},
      {"device map, out of reach",
       {L"-m"},
       out_of_reach,
       40006,
       false,
       built::nothing,
       "Device control failed."},
      {"report", {L"-j"}, speakers, 0, true, built::report, ""},
      {"report, capital letter", {L"-J"}, speakers, 0, true, built::report, ""},
      // The document is UTF-8 whatever the console's code page.
      {"report in UTF-8 under code page 1252",
       {L"-j"},
       lautsprecher,
       0,
       true,
       built::report,
       "",
       1252},
      // No document at all, so that no parser takes the message for one.
      {"report, out of reach",
       {L"-j"},
       out_of_reach,
       40006,
       false,
       built::nothing,
       "Device control failed."},
      {"sessions",
       {L"-a"},
       speakers_with_a_session,
       0,
       true,
       built::nothing,
       std::string(frame) + "Speakers\r\n    [0] Player : Volume =  25 [Mute]\r\n\r\n"},
      {"sessions, capital letter, no devices", {L"-A"}, no_devices, 0, true, built::nothing, ""},
      // Devices, but none lists its sessions.
      {"sessions, no device lists them",
       {L"-a"},
       speakers,
       40006,
       false,
       built::nothing,
       "Device control failed."},
      {"sessions, out of reach",
       {L"-a"},
       out_of_reach,
       40006,
       false,
       built::nothing,
       "Device control failed."},
      // Nothing to watch: the watch ends at once, and with it the run.
      {"watch, no devices",
       {L"-w"},
       no_devices,
       40006,
       true,
       built::nothing,
       "Device control failed."},
      {"watch, capital letter, out of reach",
       {L"-W"},
       out_of_reach,
       40006,
       true,
       built::nothing,
       "Device control failed."},
      // The events end as the watch does: nothing to watch, no report line.
      {"events, no devices",
       {L"-e"},
       no_devices,
       40006,
       true,
       built::nothing,
       "Device control failed."},
      {"events, capital letter, out of reach",
       {L"-E"},
       out_of_reach,
       40006,
       true,
       built::nothing,
       "Device control failed."},
      {"help", {L"-h"}, speakers, 0, true, built::help, ""},
      {"help, capital letter", {L"-H"}, speakers, 0, true, built::help, ""},
      {"version", {L"-v"}, speakers, 0, true, built::version, ""},
      {"version, capital letter", {L"-V"}, speakers, 0, true, built::version, ""},
      {"no such letter", {L"-q"}, speakers, 40005, false, built::nothing, "parameter error."},
      {"no letter", {L"-"}, speakers, 40005, false, built::nothing, "parameter error."},
      {"no ASCII letter", {L"-\u00e4"}, speakers, 40005, false, built::nothing, "parameter error."},
      // -r takes the next argument; without one, or without a file there, nothing is set.
      {"restore without its file",
       {L"-r"},
       speakers,
       40005,
       true,
       built::nothing,
       "parameter error."},
      {"restore, capital letter, no such file",
       {L"-R", L"Z:\\no such folder\\profile.json"},
       speakers,
       40006,
       true,
       built::nothing,
       "Device control failed."},
      // -k takes its file as -r does.
      {"keep without its file", {L"-k"}, speakers, 40005, true, built::nothing, "parameter error."},
      {"keep, capital letter, no such file",
       {L"-K", L"Z:\\no such folder\\profile.json"},
       speakers,
       40006,
       true,
       built::nothing,
       "Device control failed."},
      // An option ends the run: the command after it is not run.
      {"device info ends the run",
       {L"-d", L"m50"},
       speakers,
       0,
       true,
       built::nothing,
       speakers_page},
      {"report ends the run", {L"-j", L"m50"}, speakers, 0, true, built::report, ""},
  };
  for (const option_case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::fake_audio audio;
    c.machine(audio);
    test_machine = &audio;
    const std::string expected =
        built_page(c.page, c.code_page, GetModuleHandleW(nullptr)) + c.text;
    const run_outcome run = run_options(audio, c.arguments, c.code_page);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.done, c.done);
    EXPECT_EQ(run.output, expected);
    for (const fakes::fake_device* device : audio.devices())
      EXPECT_TRUE(device->scalars_set.empty()) << "a level was set";
    EXPECT_EQ(audio.world.outstanding(), 0) << audio.world.ledger();
    EXPECT_FALSE(audio.world.over_released()) << audio.world.ledger();
  }
}

// Any ASCII letter that no option of the table has, in either case, is a parameter error that
// neither ends the run nor sets anything.
TEST(options, every_other_letter_is_a_parameter_error) {
  for (wchar_t lower = L'a'; lower <= L'z'; ++lower) {
    if (find_option(lower))
      continue;
    for (const wchar_t letter : {lower, static_cast<wchar_t>(lower - L'a' + L'A')}) {
      const wchar_t argument[] = {L'-', letter, L'\0'};
      SCOPED_TRACE(in_code_page(CP_UTF8, argument));
      fakes::fake_audio audio;
      speakers(audio);
      const run_outcome run = run_options(audio, {argument}, CP_UTF8);
      EXPECT_EQ(run.result, 40005u);
      EXPECT_FALSE(run.done);
      EXPECT_EQ(run.output, "parameter error.");
      for (const fakes::fake_device* device : audio.devices())
        EXPECT_TRUE(device->scalars_set.empty()) << "a level was set";
      EXPECT_EQ(audio.world.outstanding(), 0) << audio.world.ledger();
    }
  }
}

TEST(options, that_print_a_page_fail_with_their_standard_output) {
  const struct {
    const wchar_t* option;
    void (*machine)(fakes::fake_audio&);
  } cases[] = {{L"-d", speakers}, {L"-m", speakers}, {L"-j", speakers},
               {L"-h", speakers}, {L"-v", speakers}, {L"-a", speakers_with_a_session}};
  for (const auto& c : cases) {
    const std::string what = in_code_page(CP_UTF8, c.option);
    fakes::fake_audio audio;
    c.machine(audio);
    const run_outcome run = run_options(audio, {c.option}, CP_UTF8, true);
    EXPECT_EQ(run.result, 40008u) << what;
    EXPECT_FALSE(run.done) << what;
    EXPECT_EQ(run.output, "Output failed.") << what;
    EXPECT_EQ(audio.world.outstanding(), 0) << what << audio.world.ledger();
  }
}

// The entry's body: what wmain runs once COM has started or failed to.
TEST(program, a_failed_com_start_ends_with_1_before_anything_is_printed) {
  const std::vector<std::vector<const wchar_t*>> runs = {
      {L"quarn.exe"}, {L"quarn.exe", L"-h"}, {L"quarn.exe", L"-x"}, {L"quarn.exe", L"m50"}};
  for (const std::vector<const wchar_t*>& argv : runs) {
    stdout_capture output;
    stdout_capture error(stderr);
    EXPECT_EQ(run_program(false, static_cast<int>(argv.size()), argv.data()), 1);
    EXPECT_EQ(output.text(), "");
    EXPECT_EQ(error.text(), "");
  }
}

TEST(program, a_started_com_runs_the_arguments_and_ends_with_their_result) {
  {
    stdout_capture output;
    const wchar_t* const rejected[] = {L"quarn.exe", L"-x"};
    EXPECT_EQ(run_program(true, 2, rejected), 40005);
    EXPECT_EQ(output.text(), "parameter error.");
  }
  stdout_capture output;
  const wchar_t* const no_arguments[] = {L"quarn.exe"};
  EXPECT_EQ(run_program(true, 1, no_arguments), 0);
  page_builder builder;
  EXPECT_EQ(output.text(), in_code_page(standard_output_code_page(),
                                        builder.build_help_page(GetModuleHandleW(nullptr))));
}

} // namespace
