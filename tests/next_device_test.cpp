// The next device of a flow: the choice over a list of names and ids (pure), and the command
// through the Core Audio mixer over the doubles, with the policy service's double for "*".
#include "front/command_state.h"
#include "front/commands/device_cycle.h"
#include "mixer/zo_com.h"
#include "mixer/zo_mxr_ca.h"
#include "mixer/zo_policy_config.h"
#include "support/each_failing_call.h"
#include "support/ledger.h"
#include "support/policy_machine.h"
#include "support/run_captured.h"
#include "support/test_text.h"

#include "fake_core_audio.h"
#include "fake_policy_config.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using zolib::mxr::zo_mxr;
using zolib::mxr::zo_mxr_ca;

// Three answers are told apart. A reserved name alone is next with a null list, a name followed at
// once by a colon is next with everything after the colon as the list, and an empty entry anywhere
// in that list makes bad_list. A change of case, a missing underscore or a character between the
// name and the colon gives not_next.
TEST(next_selection, only_the_reserved_names_in_their_case_with_a_list_of_non_empty_entries) {
  struct parse_case {
    const wchar_t* name;
    next_parse parsed;
    // This and the list are compared only in the rows that expect next; in the other rows they are
    // fillers.
    bool capture;
    const wchar_t* list; // null: none
  } const cases[] = {
      {L"__NextOut__", next_parse::next, false, nullptr},
      {L"__NextIn__", next_parse::next, true, nullptr},
      {L"__NextOut__:Speakers|Headphones", next_parse::next, false, L"Speakers|Headphones"},
      {L"__NextIn__:Mic", next_parse::next, true, L"Mic"},
      {L"__NextOut__:Speakers (Lab)|{0.0.0.00000000}.{x}", next_parse::next, false,
       L"Speakers (Lab)|{0.0.0.00000000}.{x}"},
      {L"__NextOut__:", next_parse::bad_list, false, nullptr},
      {L"__NextOut__:|Speakers", next_parse::bad_list, false, nullptr},
      {L"__NextOut__:Speakers|", next_parse::bad_list, false, nullptr},
      {L"__NextIn__:Mic||Line", next_parse::bad_list, true, nullptr},
      {L"__NextOut__:|", next_parse::bad_list, false, nullptr},
      {L"__nextout__", next_parse::not_next, false, nullptr},
      {L"__NextOut_", next_parse::not_next, false, nullptr},
      {L"__NextOut__x", next_parse::not_next, false, nullptr},
      {L"__NextOut__ :A", next_parse::not_next, false, nullptr},
      {L"__Out__", next_parse::not_next, false, nullptr},
      {L"Speakers", next_parse::not_next, false, nullptr},
      {L"", next_parse::not_next, false, nullptr},
  };
  for (const parse_case& c : cases) {
    next_selection selection;
    EXPECT_EQ(parse_next_selection(c.name, selection), c.parsed) << ascii(c.name);
    // After any other answer the fields of the selection are not looked at, so the parser is free
    // in what it leaves there.
    if (c.parsed != next_parse::next)
      continue;
    EXPECT_EQ(selection.capture, c.capture) << ascii(c.name);
    // A null list means that none was given, which differs from an empty one: a colon with nothing
    // behind it is bad_list.
    if (c.list)
      EXPECT_STREQ(selection.list, c.list) << ascii(c.name);
    else
      EXPECT_EQ(selection.list, nullptr) << ascii(c.name);
  }
}

// With a list, the expected index follows from a round in list order, each entry bringing its
// matching devices, and the answer is the place after the default's, wrapping at the end.
// "Digital|Speakers|Headphones" over the three devices makes the round 2, 0, 1: from {1}, index 0,
// the next is 1, and from {2}, index 1, it wraps to 2.
TEST(next_choice, goes_round_the_list_or_its_entries_from_the_default) {
  // The list entries of the cases name a device by the start of its name, as "Digital" does for
  // "Digital Output (Lab)", or by its whole id.
  const cycle_device three[] = {{L"Speakers (Lab)", L"{1}"},
                                {L"Headphones (Lab)", L"{2}"},
                                {L"Digital Output (Lab)", L"{3}"}};
  // "Speakers" matches indexes 0 and 2 here, with the headphones between them, so
  // "Speakers|Headphones" makes the round 0, 2, 1. For "Speakers A|Speakers" the round is 0, 2;
  // were index 0 kept twice, the next after it would be itself and the round would never move on.
  const cycle_device twins[] = {
      {L"Speakers A", L"{1}"}, {L"Headphones", L"{2}"}, {L"Speakers B", L"{3}"}};
  const cycle_device one[] = {{L"Speakers", L"{1}"}};
  struct choice_case {
    const char* what;
    const cycle_device* devices;
    size_t count;
    // Null stands for a flow without a default. An id that no device has is treated the same way:
    // the round begins at its first place.
    const wchar_t* default_id;
    const wchar_t* list;
    // The rows with 3 expect no choice, as 3 is the count there. In the row without devices the
    // count is 0, so its 0 means no choice too and not the first device.
    size_t chosen; // count: none
  } const cases[] = {
      {"after the first", three, 3, L"{1}", nullptr, 1},
      {"after the second", three, 3, L"{2}", nullptr, 2},
      {"round from the last", three, 3, L"{3}", nullptr, 0},
      {"no default: the first", three, 3, nullptr, nullptr, 0},
      {"a default not listed: the first", three, 3, L"{9}", nullptr, 0},
      {"one device: chosen again", one, 1, L"{1}", nullptr, 0},
      {"no device", nullptr, 0, L"{1}", nullptr, 0},
      {"list: the next entry", three, 3, L"{1}", L"Speakers|Headphones", 1},
      {"list: round", three, 3, L"{2}", L"Speakers|Headphones", 0},
      {"list: default outside it", three, 3, L"{3}", L"Speakers|Headphones", 0},
      {"list order, not device order", three, 3, L"{1}", L"Digital|Speakers|Headphones", 1},
      {"list order, from the last entry", three, 3, L"{2}", L"Digital|Speakers|Headphones", 2},
      {"entries missing are passed over", three, 3, L"{1}", L"Speakers|USB|Headphones", 1},
      {"none of the list", three, 3, L"{1}", L"USB|Bluetooth", 3},
      {"case-sensitive", three, 3, L"{1}", L"speakers|headphones", 3},
      {"one entry of the list, the default: chosen again", three, 3, L"{2}", L"Headphones", 1},
      {"an exact id", three, 3, L"{1}", L"{3}|Speakers", 2},
      {"part of an id is none", three, 3, L"{1}", L"{3", 3},
      {"every device of an entry, in device order", twins, 3, L"{1}", L"Speakers|Headphones", 2},
      {"then the next entry", twins, 3, L"{3}", L"Speakers|Headphones", 1},
      {"a device of two entries is in the round once", twins, 3, L"{1}", L"Speakers A|Speakers", 2},
  };
  for (const choice_case& c : cases) {
    EXPECT_EQ(choose_next(c.devices, c.count, c.default_id, c.list), c.chosen) << c.what;
  }
}

// Three playback devices, Speakers the default for every role; Microphone the default of two
// recording devices.
struct machine : policy_machine {
  // Members are initialised in the order of their declaration, so this is also the order in which
  // the devices join the audio double. The playback round is therefore Speakers, Headphones,
  // Digital Output, with the recording devices mixed in between; moving a line changes what the
  // tests expect.
  fakes::fake_device& speakers = audio.add_device(L"Speakers", eRender);
  fakes::fake_device& microphone = audio.add_device(L"Microphone", eCapture);
  fakes::fake_device& headphones = audio.add_device(L"Headphones", eRender);
  fakes::fake_device& line_in = audio.add_device(L"Line In", eCapture);
  fakes::fake_device& digital = audio.add_device(L"Digital Output", eRender);

  // The body runs after all devices have been added, so both defaults can point to them.
  machine() {
    audio.set_default(eRender, &speakers);
    audio.set_default(eCapture, &microphone);
  }
};

// One run of quarn on the machine: the output and the result.
struct run_outcome {
  std::string output;
  uint32_t result;
};

// Each run has a command state of its own, so only the machine carries anything over: the default
// that one run sets is where the next run starts.
run_outcome run_once(machine& m, std::vector<const wchar_t*> arguments) {
  command_state state;
  state.code_page = CP_UTF8;
  state.mixer = m.mixer();
  // No test here expects 1 as a result, so a run that never writes its result is noticed.
  run_outcome outcome{"", 1};
  outcome.output = run_captured(state, std::move(arguments), &outcome.result);
  // The run is ended here and the state goes at the return, both before a caller asks the machine
  // whether everything was released.
  end_run(state);
  return outcome;
}

// The first line is printed for the selection, the second for the "*" that switches; without the
// "*" only the first appears.
std::string switched_to(const char* name) {
  return std::string("Device: ") + name + "\r\nDefault: " + name + "\r\n";
}

// Every row walks one whole round from the machine's starting default, so the last name of each is
// Speakers or Microphone again.
TEST(next_device_command, each_run_makes_the_next_device_the_default) {
  struct round_case {
    const wchar_t* argument;
    EDataFlow flow;
    std::vector<const char*> names;
  } const rounds[] = {
      {L"$__NextOut__ *", eRender, {"Headphones", "Digital Output", "Speakers"}},
      {L"$\"__NextOut__:Speakers|Headphones\" *", eRender, {"Headphones", "Speakers"}},
      {L"$__NextIn__ *", eCapture, {"Line In", "Microphone"}},
      {L"$\"__NextIn__:Line|Microphone\" *", eCapture, {"Line In", "Microphone"}},
  };
  for (const round_case& r : rounds) {
    // One machine serves all the names of a row, since each run must continue from the default
    // that the run before it left. A new row starts afresh.
    machine m;
    for (const char* name : r.names) {
      const run_outcome run = run_once(m, {r.argument});
      EXPECT_EQ(run.output, switched_to(name)) << ascii(r.argument);
      EXPECT_EQ(run.result, 0u) << ascii(r.argument);
      // There is one entry for each of the three roles. The first is taken as the current device,
      // and the comparison below then demands the same device for the other two.
      fakes::fake_device* const now = m.defaults(r.flow)[0];
      ASSERT_NE(now, nullptr);
      EXPECT_EQ(ascii(now->name), name) << ascii(r.argument);
      EXPECT_EQ(m.defaults(r.flow), std::vector<fakes::fake_device*>(3, now));
    }
    // The other flow stays as it was.
    EXPECT_EQ(m.defaults(r.flow == eRender ? eCapture : eRender),
              std::vector<fakes::fake_device*>(3, r.flow == eRender ? &m.microphone : &m.speakers));
    m.expect_all_released();
  }
}

// The first run has no "*" and must leave the default alone, so the second still starts from
// Speakers. Its round is Digital Output, Speakers, and the place after Speakers wraps to Digital
// Output.
TEST(next_device_command, selects_without_switching_and_sets_the_volume_too) {
  machine m;
  EXPECT_EQ(run_once(m, {L"$__NextOut__"}).output, "Device: Headphones\r\n");
  EXPECT_EQ(m.defaults(eRender), std::vector<fakes::fake_device*>(3, &m.speakers));
  const run_outcome both = run_once(m, {L"$__NextOut__:Digital|Speakers * m40"});
  EXPECT_EQ(both.output,
            switched_to("Digital Output") + "Control: Digital Output : Volume =  40\r\n");
  EXPECT_EQ(both.result, 0u);
  // Exactly one volume was set, on the newly chosen device. Floats are compared for equality, so
  // the expected value is formed by the same sum, 40 percent plus a small addition.
  EXPECT_EQ(m.digital.scalars_set, std::vector<float>{0.4f + 0.000001f});
  m.expect_all_released();
}

// A malformed list is refused as a parameter error, 40005. A well-formed list that finds no device
// in its flow is a failure of the device, 40006.
TEST(next_device_command, bad_lists_and_missing_devices_change_nothing) {
  struct error_case {
    const wchar_t* argument;
    std::string output;
    uint32_t result;
  } const cases[] = {
      {L"$__NextOut__: *", "parameter error.", 40005},
      {L"$\"__NextOut__:Speakers|\" *", "parameter error.", 40005},
      {L"$\"__NextIn__:|Line\" *", "parameter error.", 40005},
      {L"$\"__NextOut__:USB|Bluetooth\" *", "Device control failed.", 40006},
      // A recording device is none of the playback flow's.
      {L"$__NextOut__:Microphone *", "Device control failed.", 40006},
  };
  for (const error_case& c : cases) {
    machine m;
    const run_outcome run = run_once(m, {c.argument});
    EXPECT_EQ(run.output, c.output) << ascii(c.argument);
    EXPECT_EQ(run.result, c.result) << ascii(c.argument);
    // Counting the calls says more than comparing the defaults, which would also look untouched
    // after a switch that was taken back.
    EXPECT_EQ(m.audio.world.count("IPolicyConfig::SetDefaultEndpoint"), 0u) << ascii(c.argument);
    EXPECT_EQ(m.defaults(eRender), std::vector<fakes::fake_device*>(3, &m.speakers));
    EXPECT_EQ(m.defaults(eCapture), std::vector<fakes::fake_device*>(3, &m.microphone));
    m.expect_all_released();
  }
}

TEST(next_device_command, one_device_of_the_flow_is_chosen_again_and_none_fails) {
  // Declared first and so destroyed last, after the command state and the mixer it holds.
  zolib::zo_com_init com;
  fakes::fake_audio audio;
  fakes::fake_device& only = audio.add_device(L"Only Speakers", eRender);
  audio.set_default(eRender, &only);
  command_state state;
  state.code_page = CP_UTF8;
  state.mixer = std::make_unique<zo_mxr_ca>(audio.new_enumerator());
  uint32_t result = 1;
  // A relative change by 0 shows the volume without moving it, so the line reads 100. The device
  // is found although it is already the default.
  EXPECT_EQ(run_captured(state, {L"$__NextOut__ m+0"}, &result),
            "Device: Only Speakers\r\nControl: Only Speakers : Volume =  100\r\n");
  EXPECT_EQ(result, 0u);
  end_run(state);
  // The same state is used for a second run, over a new mixer on the same doubles, which have no
  // recording device. The result still holds 0 from the first run, so 40006 must have been written
  // by this one.
  state.mixer = std::make_unique<zo_mxr_ca>(audio.new_enumerator());
  EXPECT_EQ(run_captured(state, {L"$__NextIn__ m+0"}, &result), "Device control failed.");
  EXPECT_EQ(result, 40006u);
  end_run(state);
  expect_each_released_once(audio.world);
}

// Without a default of the flow the round starts at the first device; a device that cannot be
// read might be the next one, and nothing is chosen.
TEST(next_device_command, no_default_or_a_device_that_cannot_be_read) {
  machine m;
  // With no default the answer is the first device itself, not the one after it.
  m.audio.set_default(eRender, nullptr);
  EXPECT_EQ(run_once(m, {L"$__NextOut__"}).output, "Device: Speakers\r\n");
  m.audio.set_default(eRender, &m.speakers);
  // With Speakers the default again, the headphones are next in the round. An empty id makes them
  // the device that cannot be read, and the command must fail instead of passing on to Digital
  // Output.
  m.headphones.id.clear();
  const run_outcome unread = run_once(m, {L"$__NextOut__ *"});
  EXPECT_EQ(unread.output, "Device control failed.");
  EXPECT_EQ(unread.result, 40006u);
  EXPECT_EQ(m.defaults(eRender), std::vector<fakes::fake_device*>(3, &m.speakers));
  m.expect_all_released();
}

// The body runs on a new machine for each fault, the fault telling which platform call fails, and
// hands back the list of calls that were made. The run with no_fault is the one that must succeed
// in full.
TEST(next_device_command, every_failing_platform_call_is_survived_and_released) {
  fail_each_call(5, [](size_t fault) {
    machine m;
    // Armed after the devices and defaults are set up and before the command runs.
    m.audio.world.fail_call(fault);
    const run_outcome run = run_once(m, {L"$__NextOut__ *"});
    if (fault == no_fault) {
      EXPECT_EQ(run.output, switched_to("Headphones"));
    }
    EXPECT_TRUE(run.result == 0 || run.result == 40006) << run.result;
    // Success only with the headphones the default for every role; a failure leaves the
    // defaults as they were, unless a refusal part way could not be put back.
    const std::vector<fakes::fake_device*> now = m.defaults(eRender);
    if (run.result == 0) {
      EXPECT_EQ(now, std::vector<fakes::fake_device*>(3, &m.headphones)) << run.output;
      EXPECT_EQ(run.output, switched_to("Headphones"));
    } else if (run.output.find("Default:") == std::string::npos) {
      // Looked at only when the failed run printed no "Default:" line. Either all three roles are
      // back at Speakers, or at least the first still has the headphones. A mix in which the first
      // role went back and another did not is rejected.
      EXPECT_TRUE(now == std::vector<fakes::fake_device*>(3, &m.speakers) ||
                  now[0] == &m.headphones)
          << run.output;
    }
    const std::vector<std::string> calls = m.audio.world.calls();
    m.expect_all_released();
    return calls;
  });
}

} // namespace
