#include "base/case_blind.h"
#include "front/command_state.h"
#include "front/commands/grammar.h"
#include "front/options.h"
#include "support/guarded_bytes.h"
#include "support/recording_mixer.h"
#include "support/run_captured.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>

namespace {

struct command_run {
  uint32_t result = 0;
  std::vector<std::string> calls;
  std::string output;
};

struct fixture {
  recording_mixer* mixer;
  command_state state;

  explicit fixture(const recording_mixer::settings& config = {}) {
    mixer = new recording_mixer;
    mixer->config = config;
    state.mixer.reset(mixer);
    state.code_page = CP_UTF8;
  }

  // Runs the arguments through the entry: up to the first failure or option, then the
  // failure's message.
  command_run run(std::initializer_list<const wchar_t*> arguments) {
    command_run outcome;
    outcome.output = run_captured(state, arguments, &outcome.result);
    outcome.calls = mixer->log;
    return outcome;
  }
};

// What the entry prints after the argument that failed with result, from the string table.
std::string message_of(uint32_t result) {
  return result == 40005 ? "parameter error." : result == 40006 ? "Device control failed." : "";
}

std::string joined(const std::vector<std::string>& calls) {
  std::string text;
  for (const std::string& call : calls)
    text += (text.empty() ? "" : " ") + call;
  return text;
}

// One command argument on a fresh state. Every argument looks the device up first and prints
// its line; the row holds what follows, and the name the device is looked up by when it is not
// the default device.
struct grammar_case {
  const wchar_t* argument;
  uint32_t result;
  const char* calls;  // after "get_device_by_name(device) device.get_name"
  const char* output; // after "Device: Speakers\r\n", before the failure's message
  const char* device = "null";
};

void PrintTo(const grammar_case& c, std::ostream* out) {
  *out << ::testing::PrintToString(std::wstring(c.argument));
}

class worked_examples : public ::testing::TestWithParam<grammar_case> {};

TEST_P(worked_examples, make_the_calls_and_print_the_lines_in_order) {
  const grammar_case& c = GetParam();
  fixture f;
  const command_run outcome = f.run({c.argument});
  EXPECT_EQ(outcome.result, c.result);
  const std::string device_calls =
      "get_device_by_name(" + std::string(c.device) + ") device.get_name";
  EXPECT_EQ(joined(outcome.calls), *c.calls ? device_calls + " " + c.calls : device_calls);
  EXPECT_EQ(outcome.output, "Device: Speakers\r\n" + std::string(c.output) + message_of(c.result));
}

// The device has five numbered controls; each control starts at 40 % and unmuted.
const grammar_case first_argument_cases[] = {
    {L"m50", 0, "get_control(0,0,0) set_volume(50) get_mute get_volume get_name",
     "Control: Master : Volume =  50\r\n"},
    {L"$Speakers m+5", 0,
     "get_control(0,0,0) get_volume set_relative_volume(45,1) get_mute get_volume get_name",
     "Control: Master : Volume =  45\r\n", "Speakers"},
    {L"$\"USB Audio\"b-20m80-", 0,
     "get_control(0,0,0) set_balance(-20) set_volume(80) set_mute(true) get_mute "
     "get_volume get_name",
     "Control: Master : Volume =  80 [Mute]\r\n", "USB Audio"},
    {L"d1#2=30+", 0,
     "get_control(1,1,2) set_volume(30) set_mute(false) get_mute get_volume get_name",
     "Control: Master : Volume =  30\r\n"},
    {L"m!", 0, "get_control(0,0,0) get_mute set_mute(true) get_mute get_volume get_name",
     "Control: Master : Volume =  40 [Mute]\r\n"},
    {L"m+", 0, "get_control(0,0,0) get_volume set_mute(false) get_mute get_volume get_name",
     "Control: Master : Volume =  40\r\n"},
    {L"m--", 0, "get_control(0,0,0) get_volume set_mute(true) get_mute get_volume get_name",
     "Control: Master : Volume =  40 [Mute]\r\n"},
    {L"m 50", 0, "get_control(0,0,0) get_mute get_volume get_name",
     "Control: Master : Volume =  40\r\n"},
    {L"m", 0, "get_control(0,0,0)", ""},
    {L"m50xyz", 0, "get_control(0,0,0) set_volume(50) get_mute get_volume get_name",
     "Control: Master : Volume =  50\r\n"},
    {L"$", 0, "", ""},
    {L"b-30", 0, "", ""},
    {L"", 0, "", ""},
    {L" \t ", 0, "", ""},
    {L"$\"", 0, "", ""},
    {L"$\"\"", 0, "", ""},
    {L"$\"Living Room", 0, "", "", "Living Room"},
    {L"$Desk,m50", 0, "get_control(0,0,0) set_volume(50) get_mute get_volume get_name",
     "Control: Master : Volume =  50\r\n", "Desk"},
    {L"m-5-", 0,
     "get_control(0,0,0) get_volume set_relative_volume(35,-1) set_mute(true) "
     "get_mute get_volume get_name",
     "Control: Master : Volume =  35 [Mute]\r\n"},
    // A change of 0 keeps the level: nothing is sent.
    {L"m+0", 0, "get_control(0,0,0) get_volume get_mute get_volume get_name",
     "Control: Master : Volume =  40\r\n"},
    {L"m-0!", 0,
     "get_control(0,0,0) get_volume get_mute set_mute(true) get_mute get_volume get_name",
     "Control: Master : Volume =  40 [Mute]\r\n"},
    {L"b0m50", 0, "get_control(0,0,0) set_volume(50) get_mute get_volume get_name",
     "Control: Master : Volume =  50\r\n"},
    {L"b-20m", 0, "get_control(0,0,0)", ""},
    {L"M100", 0, "get_control(0,0,0) set_volume(100) get_mute get_volume get_name",
     "Control: Master : Volume =  100\r\n"},
    {L"m0", 0, "get_control(0,0,0) set_volume(0) get_mute get_volume get_name",
     "Control: Master : Volume =   0\r\n"},
    {L"w", 40006, "get_control(1,0,4104)", ""},
    {L"S", 40006, "get_control(1,0,4100)", ""},
    {L"c", 40006, "get_control(1,0,4101)", ""},
    {L"A", 40006, "get_control(1,0,4105)", ""},
    {L"l", 40006, "get_control(1,0,4098)", ""},
    {L"#2", 40005, "", ""},
    {L"#2 50", 40005, "", ""},
    {L"r\"Line\"", 40005, "", ""},
    {L"50", 40005, "", ""},
    {L" -h", 40005, "", ""},
    {L"#99=50", 40006, "get_control(1,0,99)", ""},
};
INSTANTIATE_TEST_SUITE_P(first_argument, worked_examples,
                         ::testing::ValuesIn(first_argument_cases));

// Every selector letter counts in either case: each row is the other case of a row above.
const grammar_case letter_case_cases[] = {
    {L"W", 40006, "get_control(1,0,4104)", ""},
    {L"s", 40006, "get_control(1,0,4100)", ""},
    {L"C", 40006, "get_control(1,0,4101)", ""},
    {L"a", 40006, "get_control(1,0,4105)", ""},
    {L"L", 40006, "get_control(1,0,4098)", ""},
    {L"D1#2=30+", 0,
     "get_control(1,1,2) set_volume(30) set_mute(false) get_mute get_volume get_name",
     "Control: Master : Volume =  30\r\n"},
    {L"B-20M80-", 0,
     "get_control(0,0,0) set_balance(-20) set_volume(80) set_mute(true) get_mute "
     "get_volume get_name",
     "Control: Master : Volume =  80 [Mute]\r\n"},
};
INSTANTIATE_TEST_SUITE_P(letter_case, worked_examples, ::testing::ValuesIn(letter_case_cases));

// Numbered controls 0..4 named as on a codec; the lookup takes them from one list of the
// device's controls, in number order.
struct named_case {
  const wchar_t* argument;
  uint32_t result;
  const char* calls;  // after the device line's calls
  const char* output; // after the device line, before the failure's message
  uint32_t number;    // the control code left in the state
};

TEST(grammar, a_quoted_name_selects_the_first_control_it_begins) {
  const named_case cases[] = {
      {L"#\"Line\"=30", 0,
       "get_units(0) get_control(1,0,0) get_name ~control get_control(1,0,1) get_name "
       "set_volume(30) "
       "get_mute get_volume get_name",
       "Control: Line In : Volume =  30\r\n", 1},
      {L"#\"LINE O\"=+5-", 0,
       "get_units(0) get_control(1,0,0) get_name ~control get_control(1,0,1) get_name ~control "
       "get_control(1,0,2) get_name get_volume set_relative_volume(45,1) set_mute(true) "
       "get_mute get_volume get_name",
       "Control: line out : Volume =  45 [Mute]\r\n", 2},
      {L"d2#\"sp\"=!", 0,
       "get_units(2) get_control(1,2,0) get_name get_mute set_mute(true) get_mute get_volume "
       "get_name",
       "Control: Speakers : Volume =  40 [Mute]\r\n", 0},
      {L"#\"Mic In, rear\"=", 0,
       "get_units(0) get_control(1,0,0) get_name ~control get_control(1,0,1) get_name ~control "
       "get_control(1,0,2) get_name ~control get_control(1,0,3) get_name",
       "", 3},
      {L"#\"Micro\"=50", 40006,
       "get_units(0) get_control(1,0,0) get_name ~control get_control(1,0,1) get_name ~control "
       "get_control(1,0,2) get_name ~control get_control(1,0,3) get_name ~control "
       "get_control(1,0,4) get_name ~control",
       "", 7},
      {L"#\"\"=50", 40005, "", "", 7},
      {L"#\"Line\"50", 40005, "", "", 7},
      {L"#\"Line\" =50", 40005, "", "", 7},
      {L"#\"Line=50", 40005, "", "", 7},
      {L"#\"", 40005, "", "", 7},
  };
  for (const named_case& c : cases) {
    recording_mixer::settings config;
    config.numbered_names = {L"Speakers", L"Line In", L"line out", L"Mic In, rear", L""};
    fixture f(config);
    f.run({L""});
    f.mixer->log.clear();
    f.state.control_code = 7;
    const command_run outcome = f.run({c.argument});
    EXPECT_EQ(outcome.result, c.result) << c.argument;
    EXPECT_EQ(joined(outcome.calls), c.calls) << c.argument;
    EXPECT_EQ(outcome.output, c.output + message_of(c.result)) << c.argument;
    EXPECT_EQ(f.state.control_code, c.number) << c.argument;
    EXPECT_EQ(f.state.control != nullptr, c.result == 0) << c.argument;
  }
}

TEST(control_names, begin_with_a_prefix_letter_case_aside) {
  struct prefix_case {
    const wchar_t* name;
    const wchar_t* prefix;
    bool begins;
  } const cases[] = {
      {L"Line In", L"Line", true},
      {L"Line In", L"lInE iN", true},
      {L"Line In", L"Line In ", false},
      {L"Line", L"Line In", false},
      {L"Line In", L"", true},
      {L"", L"", true},
      {L"", L"L", false},
      {L"\u00c4u\u00dferer Eingang", L"\u00e4U\u00dfERER", true}, // letters beyond ASCII
      {L"\u039c\u03b9\u03ba\u03c1\u03cc\u03c6\u03c9\u03bd\u03bf", L"\u03bc\u0399\u039a", true},
      {L"\u30e9\u30a4\u30f3\u5165\u529b", L"\u30e9\u30a4\u30f3", true},
      {L"Mic", L"Mik", false},
  };
  for (const prefix_case& c : cases)
    EXPECT_EQ(begins_with_case_blind(c.name, c.prefix), c.begins)
        << ::testing::PrintToString(std::wstring(c.name)) << " / "
        << ::testing::PrintToString(std::wstring(c.prefix));
}

TEST(grammar, a_refused_change_prints_the_state_and_fails_the_argument) {
  struct refusal_case {
    const wchar_t* argument;
    bool volume, balance, mute; // refused by the platform
    uint32_t result;
    const char* status;
  } const cases[] = {
      {L"m50", true, false, false, 40006, "Control: Master : Volume =  40\r\n"},
      {L"m+10", true, false, false, 40006, "Control: Master : Volume =  40\r\n"},
      {L"m-", false, false, true, 40006, "Control: Master : Volume =  40\r\n"},
      {L"m!", false, false, true, 40006, "Control: Master : Volume =  40\r\n"},
      {L"b20m50", false, true, false, 40006, "Control: Master : Volume =  50\r\n"},
      {L"m50-", true, false, false, 40006, "Control: Master : Volume =  40 [Mute]\r\n"},
      {L"m50-", false, false, true, 40006, "Control: Master : Volume =  50\r\n"},
      // What was not asked for cannot fail.
      {L"m-", true, true, false, 0, "Control: Master : Volume =  40 [Mute]\r\n"},
      {L"m50", false, true, true, 0, "Control: Master : Volume =  50\r\n"},
      {L"m", true, true, true, 0, ""},
  };
  for (const refusal_case& c : cases) {
    recording_mixer::settings refusing;
    refusing.refuse_volume = c.volume;
    refusing.refuse_balance = c.balance;
    refusing.refuse_mute = c.mute;
    fixture f(refusing);
    const command_run outcome = f.run({c.argument});
    EXPECT_EQ(outcome.result, c.result) << ::testing::PrintToString(std::wstring(c.argument));
    EXPECT_EQ(outcome.output, "Device: Speakers\r\n" + (c.status + message_of(c.result)))
        << ::testing::PrintToString(std::wstring(c.argument));
  }
}

TEST(grammar, a_relative_change_from_a_volume_that_cannot_be_read_sends_nothing) {
  const grammar_case cases[] = {
      {L"m+10", 40006, "get_control(0,0,0) get_volume get_mute get_volume get_name",
       "Control: Master : Volume =  40\r\n"},
      {L"m+0", 40006, "get_control(0,0,0) get_volume get_mute get_volume get_name",
       "Control: Master : Volume =  40\r\n"},
      // Nothing of the argument is sent, the mute included.
      {L"b20#1=-5-", 40006, "get_control(1,0,1) get_volume get_mute get_volume get_name",
       "Control: Master : Volume =  40\r\n"},
      // Without a value nothing starts from the volume read.
      {L"m+", 0, "get_control(0,0,0) get_volume set_mute(false) get_mute get_volume get_name",
       "Control: Master : Volume =  40\r\n"},
      {L"m50", 0, "get_control(0,0,0) set_volume(50) get_mute get_volume get_name",
       "Control: Master : Volume =  50\r\n"},
  };
  for (const grammar_case& c : cases) {
    recording_mixer::settings unread;
    unread.volume_unread = true;
    fixture f(unread);
    const command_run outcome = f.run({c.argument});
    const std::string what = ::testing::PrintToString(std::wstring(c.argument));
    EXPECT_EQ(outcome.result, c.result) << what;
    EXPECT_EQ(joined(outcome.calls),
              "get_device_by_name(null) device.get_name " + std::string(c.calls))
        << what;
    EXPECT_EQ(outcome.output, "Device: Speakers\r\n" + (c.output + message_of(c.result))) << what;
  }
}

// "@NAME=" selects the program's sessions through the model; "=" must follow the name directly.
const grammar_case session_selector_cases[] = {
    {L"@player=30", 0, "get_named_control(16,0,player) set_volume(30) get_mute get_volume get_name",
     "Control: Master : Volume =  30\r\n"},
    {L"@\"Chat App\"=-", 0,
     "get_named_control(16,0,Chat App) get_volume set_mute(true) get_mute "
     "get_volume get_name",
     "Control: Master : Volume =  40 [Mute]\r\n"},
    {L"@game=+10!", 0,
     "get_named_control(16,0,game) get_volume set_relative_volume(50,1) get_mute "
     "set_mute(true) get_mute get_volume get_name",
     "Control: Master : Volume =  50 [Mute]\r\n"},
    {L"d2b-30@PLAYER.EXE=80", 0,
     "get_named_control(16,2,PLAYER.EXE) set_balance(-30) set_volume(80) get_mute "
     "get_volume get_name",
     "Control: Master : Volume =  80\r\n"},
    {L"$Desk @player=", 0, "get_named_control(16,0,player)", "", "Desk"},
    {L"@\"a=b, c\"=5", 0,
     "get_named_control(16,0,a=b, c) set_volume(5) get_mute get_volume get_name",
     "Control: Master : Volume =   5\r\n"},
    {L"@player", 40005, "", ""},
    {L"@player 30", 40005, "", ""},
    {L"@player =30", 40005, "", ""},
    {L"@player,=30", 40005, "", ""},
    {L"@\"Chat App\" =30", 40005, "", ""},
    {L"@\"open=30", 40005, "", ""},
    {L"@=30", 40005, "", ""},
    {L"@\"\"=30", 40005, "", ""},
    {L"@", 40005, "", ""},
};
INSTANTIATE_TEST_SUITE_P(session_selector, worked_examples,
                         ::testing::ValuesIn(session_selector_cases));

TEST(grammar, no_matching_session_fails_after_the_device_line) {
  recording_mixer::settings none;
  none.has_session = false;
  fixture f(none);
  const command_run outcome = f.run({L"@nosuch=5"});
  EXPECT_EQ(outcome.result, 40006u);
  EXPECT_EQ(joined(outcome.calls),
            "get_device_by_name(null) device.get_name get_named_control(16,0,nosuch)");
  EXPECT_EQ(outcome.output, "Device: Speakers\r\nDevice control failed.");
  EXPECT_FALSE(f.state.control);
}

TEST(grammar, a_session_selector_replaces_the_control_and_the_next_selector_its_kind) {
  fixture f;
  const command_run outcome = f.run({L"m50", L"@player=30", L"#1=10"});
  EXPECT_EQ(outcome.result, 0u);
  EXPECT_EQ(joined(outcome.calls),
            "get_device_by_name(null) device.get_name get_control(0,0,0) set_volume(50) "
            "get_mute get_volume get_name get_named_control(16,0,player) ~control set_volume(30) "
            "get_mute get_volume get_name get_control(1,0,1) ~control set_volume(10) get_mute "
            "get_volume get_name");
  EXPECT_EQ(f.state.select_kind, 1u);
  EXPECT_STREQ(f.state.control_name.text(), L"player");
}

TEST(grammar, a_long_session_name_is_cut_to_255_units_before_the_equals_sign) {
  std::wstring name;
  for (int i = 0; i < 300; ++i)
    name += static_cast<wchar_t>(L'a' + i % 26);
  const std::wstring argument = L"@" + name + L"=7";
  fixture f;
  const command_run outcome = f.run({argument.c_str()});
  EXPECT_EQ(outcome.result, 0u);
  ASSERT_GE(outcome.calls.size(), 4u);
  EXPECT_EQ(outcome.calls[2],
            "get_named_control(16,0," + std::string(name.begin(), name.begin() + 255) + ")");
  EXPECT_EQ(outcome.calls[3], "set_volume(7)");
}

// Roles as the model's set: 1 console, 2 multimedia, 4 communications, 7 all three.
const grammar_case star_cases[] = {
    {L"*", 0, "make_default(7) device.get_name", "Default: Speakers\r\n"},
    {L"*0", 0, "make_default(1) device.get_name", "Default: Speakers\r\n"},
    {L"*1", 0, "make_default(2) device.get_name", "Default: Speakers\r\n"},
    {L"*2", 0, "make_default(4) device.get_name", "Default: Speakers\r\n"},
    {L"$Headphones * m40", 0,
     "make_default(7) device.get_name get_control(0,0,0) set_volume(40) get_mute "
     "get_volume get_name",
     "Default: Speakers\r\nControl: Master : Volume =  40\r\n", "Headphones"},
    {L"*1m50-", 0,
     "make_default(2) device.get_name get_control(0,0,0) set_volume(50) "
     "set_mute(true) get_mute get_volume get_name",
     "Default: Speakers\r\nControl: Master : Volume =  50 [Mute]\r\n"},
    {L"b-20*2#1=30", 0,
     "make_default(4) device.get_name get_control(1,0,1) set_balance(-20) "
     "set_volume(30) get_mute get_volume get_name",
     "Default: Speakers\r\nControl: Master : Volume =  30\r\n"},
    // A role number names one of three roles: anything else is refused before any call, a
    // number read whole and a signed one alike.
    {L"*3", 40005, "", ""},
    {L"*12 m50", 40005, "", ""},
    {L"*4294967296", 40005, "", ""},
    {L"*4294967297m50", 40005, "", ""},
    {L"*-1", 40005, "", ""},
    {L"*+1", 40005, "", ""},
    {L"*-", 40005, "", ""},
    {L"*00000000000000000000001", 0, "make_default(2) device.get_name", "Default: Speakers\r\n"},
    // Without a digit or sign "*" is complete; what follows is the next selector.
    {L"*x", 40005, "make_default(7) device.get_name", "Default: Speakers\r\n"},
    // After the control only the mute suffix counts; a "*" there changes nothing.
    {L"m50*", 0, "get_control(0,0,0) set_volume(50) get_mute get_volume get_name",
     "Control: Master : Volume =  50\r\n"},
};
INSTANTIATE_TEST_SUITE_P(star, worked_examples, ::testing::ValuesIn(star_cases));

TEST(default_switch, a_refusal_ends_the_argument_after_the_device_line) {
  struct refusal_case {
    const wchar_t* argument;
    const char* calls;
  } const cases[] = {
      {L"*", "get_device_by_name(null) device.get_name make_default(7)"},
      {L"$Headphones * m50", "get_device_by_name(Headphones) device.get_name make_default(7)"},
      {L"*2m50", "get_device_by_name(null) device.get_name make_default(4)"},
  };
  recording_mixer::settings refusing;
  refusing.default_refused = true;
  for (const refusal_case& c : cases) {
    fixture f(refusing);
    const command_run outcome = f.run({c.argument});
    EXPECT_EQ(outcome.result, 40006u) << c.argument;
    EXPECT_EQ(joined(outcome.calls), c.calls) << c.argument;
    EXPECT_EQ(outcome.output, "Device: Speakers\r\nDevice control failed.") << c.argument;
  }
}

TEST(default_switch, works_on_the_device_of_an_earlier_argument) {
  fixture f;
  const command_run outcome = f.run({L"$Desk", L"*0", L"m50"});
  EXPECT_EQ(outcome.result, 0u);
  EXPECT_EQ(joined(outcome.calls),
            "get_device_by_name(Desk) device.get_name make_default(1) device.get_name "
            "get_control(0,0,0) set_volume(50) get_mute get_volume get_name");
  EXPECT_EQ(outcome.output, "Device: Speakers\r\nDefault: Speakers\r\n"
                            "Control: Master : Volume =  50\r\n");
}

TEST(default_switch, the_name_is_printed_as_it_is_never_as_a_format) {
  recording_mixer::settings odd;
  odd.device_name = L"%s%n %d 100%% \u00fc%";
  fixture f(odd);
  const command_run outcome = f.run({L"*"});
  EXPECT_EQ(outcome.result, 0u);
  EXPECT_EQ(outcome.output,
            "Device: %s%n %d 100%% \xc3\xbc%\r\nDefault: %s%n %d 100%% \xc3\xbc%\r\n");
}

TEST(grammar, a_missing_device_fails_before_any_output) {
  recording_mixer::settings none;
  none.has_device = false;
  fixture f(none);
  const command_run outcome = f.run({L"$NoSuchDevice m50"});
  EXPECT_EQ(outcome.result, 40006u);
  EXPECT_EQ(joined(outcome.calls), "get_device_by_name(NoSuchDevice)");
  // No device line: the message alone.
  EXPECT_EQ(outcome.output, "Device control failed.");
  EXPECT_FALSE(f.state.device);
}

TEST(grammar, a_later_dollar_is_no_selector) {
  fixture f;
  const command_run outcome = f.run({L"m", L"$Other m50"});
  EXPECT_EQ(outcome.result, 40005u);
  EXPECT_EQ(joined(outcome.calls), "get_device_by_name(null) device.get_name get_control(0,0,0)");
}

TEST(grammar, balance_and_device_id_carry_over_to_later_arguments) {
  fixture f;
  const command_run outcome = f.run({L"b-20", L"d3", L"m50", L"#1=10"});
  EXPECT_EQ(outcome.result, 0u);
  EXPECT_EQ(joined(outcome.calls),
            "get_device_by_name(null) device.get_name get_control(0,3,0) set_balance(-20) "
            "set_volume(50) get_mute get_volume get_name get_control(1,3,1) ~control "
            "set_balance(-20) set_volume(10) get_mute get_volume get_name");
  EXPECT_EQ(f.state.balance, -20);
  EXPECT_EQ(f.state.device_id, 3u);
}

TEST(grammar, a_lone_d_sets_the_device_id_back_to_zero) {
  fixture f;
  f.run({L"d7", L"d"});
  EXPECT_EQ(f.state.device_id, 0u);
}

TEST(grammar, a_long_name_is_cut_to_255_units_and_the_rest_consumed) {
  std::wstring argument = L"$";
  for (int i = 0; i < 300; ++i)
    argument += static_cast<wchar_t>(L'a' + i % 26);
  argument += L" m";
  fixture f;
  const command_run outcome = f.run({argument.c_str()});
  EXPECT_EQ(outcome.result, 0u);
  ASSERT_GE(outcome.calls.size(), 1u);
  EXPECT_EQ(outcome.calls[0], "get_device_by_name(" +
                                  std::string(argument.begin() + 1, argument.begin() + 256) + ")");
  EXPECT_EQ(outcome.calls.back(), "get_control(0,0,0)");
}

// Every number is read whole and held to its range, never wrapped: a volume beyond 100 reads
// as 100 and one below 0 as 0 once the control has clamped it, a balance goes to the control
// as far as it may reach (the control holds it to -100 ... 100), and a control number beyond
// the list names none.
const grammar_case number_cases[] = {
    {L"m4294967346", 0, "get_control(0,0,0) set_volume(2147483647) get_mute get_volume get_name",
     "Control: Master : Volume =  100\r\n"},
    {L"m2147483648", 0, "get_control(0,0,0) set_volume(2147483647) get_mute get_volume get_name",
     "Control: Master : Volume =  100\r\n"},
    {L"m123456789012345678901", 0,
     "get_control(0,0,0) set_volume(2147483647) get_mute get_volume get_name",
     "Control: Master : Volume =  100\r\n"},
    {L"m000000000000000000050", 0, "get_control(0,0,0) set_volume(50) get_mute get_volume get_name",
     "Control: Master : Volume =  50\r\n"},
    {L"m00000000000000000000000000000050-", 0,
     "get_control(0,0,0) set_volume(50) set_mute(true) get_mute get_volume get_name",
     "Control: Master : Volume =  50 [Mute]\r\n"},
    {L"m+4294967296", 0,
     "get_control(0,0,0) get_volume set_relative_volume(2147483647,1) get_mute get_volume "
     "get_name",
     "Control: Master : Volume =  100\r\n"},
    {L"m+2147483647", 0,
     "get_control(0,0,0) get_volume set_relative_volume(2147483647,1) get_mute get_volume "
     "get_name",
     "Control: Master : Volume =  100\r\n"},
    {L"m-4294967256", 0,
     "get_control(0,0,0) get_volume set_relative_volume(-2147483608,-1) get_mute get_volume "
     "get_name",
     "Control: Master : Volume =   0\r\n"},
    {L"b4294967246m50", 0,
     "get_control(0,0,0) set_balance(2147483647) set_volume(50) get_mute get_volume get_name",
     "Control: Master : Volume =  50\r\n"},
    {L"b-4294967346m50", 0,
     "get_control(0,0,0) set_balance(-2147483648) set_volume(50) get_mute get_volume get_name",
     "Control: Master : Volume =  50\r\n"},
    {L"#4294967296=50", 40006, "get_control(1,0,4294967295)", ""},
    {L"#00000000000000000000004=50", 0,
     "get_control(1,0,4) set_volume(50) get_mute get_volume get_name",
     "Control: Master : Volume =  50\r\n"},
    {L"d4294967296m50", 0,
     "get_control(0,4294967295,0) set_volume(50) get_mute get_volume get_name",
     "Control: Master : Volume =  50\r\n"},
};
INSTANTIATE_TEST_SUITE_P(numbers, worked_examples, ::testing::ValuesIn(number_cases));

struct scan_case {
  const wchar_t* text;
  int64_t value;
  size_t left;
};

TEST(scanners, take_what_they_may_and_leave_the_rest) {
  const scan_case digits[] = {
      {L"", 0, 0},
      {L"x", 0, 1},
      {L"0", 0, 0},
      {L"42x", 42, 1},
      {L"4294967295", 4294967295, 0},
      {L"4294967296", 4294967295, 0},
      {L"4294967300", 4294967295, 0},
      {L"99999999999999999999999x", 4294967295, 1},
      {L"000000000000000000007", 7, 0},
      {L"-5", 0, 2},
  };
  for (const scan_case& c : digits) {
    arg_cursor cursor{c.text, wcslen(c.text)};
    EXPECT_EQ(scan_digits(cursor), static_cast<uint32_t>(c.value)) << "digits of " << c.text;
    EXPECT_EQ(cursor.remaining, c.left) << "digits of " << c.text;
  }
  const scan_case signed_numbers[] = {
      {L"", 0, 0},
      {L"-", 0, 1},
      {L"+", 0, 1},
      {L"-x", 0, 2},
      {L"-20", -20, 0},
      {L"+7!", 7, 1},
      {L"15", 15, 0},
      {L"--5", 0, 3},
      {L"-2147483648", INT32_MIN, 0},
      {L"-2147483649", INT32_MIN, 0},
      {L"-4294967296", INT32_MIN, 0},
      {L"2147483647", INT32_MAX, 0},
      {L"2147483648", INT32_MAX, 0},
      {L"4294967295", INT32_MAX, 0},
      {L"+99999999999999999999999!", INT32_MAX, 1},
      {L"-0000000000000000000000012", -12, 0},
  };
  for (const scan_case& c : signed_numbers) {
    arg_cursor cursor{c.text, wcslen(c.text)};
    EXPECT_EQ(scan_signed_number(cursor), static_cast<int32_t>(c.value)) << "signed " << c.text;
    EXPECT_EQ(cursor.remaining, c.left) << "signed " << c.text;
  }
}

struct name_case {
  const wchar_t* text;
  bool read;
  const wchar_t* name;
  size_t left;
};

// Each case through a name reader: what it answers, the name it leaves in the buffer and how
// many units it leaves unread.
template <size_t n>
void expect_names(bool (*read)(arg_cursor&, wchar_t (&)[device_name_units]),
                  const name_case (&cases)[n]) {
  for (const name_case& c : cases) {
    wchar_t buffer[device_name_units] = {};
    arg_cursor cursor{c.text, wcslen(c.text)};
    EXPECT_EQ(read(cursor, buffer), c.read) << c.text;
    EXPECT_STREQ(buffer, c.name) << c.text;
    EXPECT_EQ(cursor.remaining, c.left) << c.text;
  }
}

TEST(read_device_name, ends_at_the_right_unit) {
  const name_case cases[] = {
      {L"Speakers m50", true, L"Speakers", 3},
      {L"Speakers\tm", true, L"Speakers", 1},
      {L"A,B", true, L"A", 1},
      {L"A;B", true, L"A", 1},
      {L"A\"B", true, L"A", 1},
      {L"\"USB Audio\"m", true, L"USB Audio", 1},
      {L"\"a,b;c d\"", true, L"a,b;c d", 0},
      {L"\"open", true, L"open", 0},
      {L"Speakers", true, L"Speakers", 0},
      {L"", false, L"", 0},
      {L" m", false, L"", 1},
      {L"\"\"m", false, L"", 1},
      // Within quotes two double quotes stand for one.
      {L"\"Desk \"\"A\"\"\" m", true, L"Desk \"A\"", 2},
      {L"\"\"\"\"", true, L"\"", 0},
      {L"\"a\"\"", true, L"a\"", 0},
  };
  expect_names(read_device_name, cases);
}

TEST(read_session_name, stops_before_the_equals_sign_and_every_unquoted_end) {
  const name_case cases[] = {
      {L"player=30", true, L"player", 3},
      {L"Player.exe=", true, L"Player.exe", 1},
      {L"player 30", true, L"player", 3},
      {L"player,=", true, L"player", 2},
      {L"player;=", true, L"player", 2},
      {L"play\"er\"=", true, L"play", 5},
      {L"\"Chat App\"=-", true, L"Chat App", 2},
      {L"\"a=b\"=1", true, L"a=b", 2},
      {L"\"open=1", true, L"open=1", 0},
      {L"player", true, L"player", 0},
      {L"=5", false, L"", 2},
      {L"\"\"=5", false, L"", 2},
      {L"", false, L"", 0},
      {L"\"Say \"\"hi\"\".exe\"=", true, L"Say \"hi\".exe", 1},
  };
  expect_names(read_session_name, cases);
}

// An argument whose terminator is the last unit before a page that may not be read.
class guarded_argument {
public:
  explicit guarded_argument(const std::wstring& text)
      : storage((text.size() + 1) * sizeof(wchar_t)) {
    std::memcpy(storage.data(), text.c_str(), storage.size());
  }
  const wchar_t* get() { return reinterpret_cast<const wchar_t*>(storage.data()); }

private:
  guarded_bytes storage;
};

// The calls one command argument may make, in the order the mixer model allows.
const std::regex
    allowed_calls("( get_device_by_name\\([^)]*\\)( device\\.get_name)?)?"
                  "( make_default\\((1|2|4|7)\\)( device\\.get_name)?)*"
                  "( get_control\\(1,[0-9]+,[0-9]+\\) get_name ~control)*"
                  "( (get_control\\([0-9]+,[0-9]+,[0-9]+\\)|get_named_control\\(16,[0-9]+,[^)]+\\))"
                  "( get_name)?( ~control)?"
                  "( get_volume)?( set_balance\\(-?[0-9]+\\))?"
                  "( set_volume\\(-?[0-9]+\\)| set_relative_volume\\(-?[0-9]+,(-1|0|1)\\))?"
                  "( get_mute)?( set_mute\\((true|false)\\))?( get_mute get_volume get_name)?)?");

TEST(grammar, random_arguments_end_in_a_known_result_with_calls_in_order) {
  const wchar_t alphabet[] = L"$\"\" ,;\t#@=+-!*0123456789bBdDmMwWsScCaAlLrxyz\u00fc\u30c6";
  const size_t alphabet_size = sizeof alphabet / sizeof alphabet[0] - 1;
  std::mt19937 random(20261218);
  for (int round = 0; round < 4000; ++round) {
    std::wstring argument;
    const size_t length = random() % (round % 100 == 0 ? 400 : 24);
    for (size_t i = 0; i < length; ++i) {
      const uint32_t pick = random() % 64;
      if (pick < 52)
        argument += alphabet[random() % alphabet_size];
      else if (pick < 60)
        argument += static_cast<wchar_t>(random() % 0x10000);
      else
        argument += static_cast<wchar_t>(0xD800 + random() % 0x800);
    }
    // The watch waits for the console, and this test has none: it has tests of its own.
    if (argument.size() >= 2 && argument[0] == L'-' && (argument[1] == L'w' || argument[1] == L'W'))
      argument[1] = L'?';
    recording_mixer::settings config;
    config.control_limit = random() % 4;
    config.has_device = random() % 8 != 0;
    config.has_session = random() % 2 != 0;
    config.default_refused = random() % 4 == 0;
    fixture f(config);
    if (random() % 2) {
      // A device chosen by an earlier argument.
      f.run({L"$"});
      f.mixer->log.clear();
    }
    guarded_argument guarded(argument);
    const command_run outcome = f.run({guarded.get()});
    std::string calls;
    for (const std::string& call : outcome.calls)
      calls += " " + call;
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_TRUE(outcome.result == 0 || outcome.result == 40005 || outcome.result == 40006);
    EXPECT_TRUE(std::regex_match(calls, allowed_calls)) << calls;
    if (outcome.result == 40006 && outcome.calls.size() == 1) {
      EXPECT_EQ(outcome.output, message_of(40006));
    }
  }
}

} // namespace
