// quarn.exe against what real hardware does and Wine does not: level parts that keep only the
// levels on their steps, channels with ranges of their own, and jacks whose going renumbers the
// controls behind them.
#include "tests/lab/e2e/lab_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr DWORD exit_ok = 0;
constexpr DWORD exit_device_control_failed = 40006;

// The volume of every status line of a run, in order.
std::vector<int> volumes_of(const std::string& output) {
  std::vector<int> volumes;
  const std::string mark = " : Volume = ";
  for (std::size_t at = output.find(mark); at != std::string::npos; at = output.find(mark, at + 1))
    volumes.push_back(std::atoi(output.c_str() + at + mark.size()));
  return volumes;
}

std::vector<std::wstring> arguments_of(const std::vector<std::string>& texts) {
  std::vector<std::wstring> wide;
  for (const std::string& text : texts)
    wide.emplace_back(text.begin(), text.end());
  return wide;
}

// The volume law: a percent is linear in amplitude between the ends of the range.
double level_for(int percent, double min_db, double max_db) {
  const double p = percent == 0 ? 0.0 : percent / 100.0 + 0.000001;
  const double a = std::pow(10.0, min_db / 20.0);
  const double b = std::pow(10.0, max_db / 20.0);
  return 20.0 * std::log10(a + (b - a) * (p > 1.0 ? 1.0 : p));
}

// The percent that the program reads back for a level.
int percent_of(double level, double min_db, double max_db) {
  level = level < min_db ? min_db : level > max_db ? max_db : level;
  const double a = std::pow(10.0, min_db / 20.0);
  const double b = std::pow(10.0, max_db / 20.0);
  const double r = (std::pow(10.0, level / 20.0) - a) / (b - a);
  return static_cast<int>((r + 0.000001) * 100.0);
}

bool on_a_step(double level, double min_db, double step_db) {
  const double steps = (level - min_db) / step_db;
  return std::fabs(steps - std::round(steps)) < 0.001;
}

// The first channel's level, or not a number when the state holds none for the part.
double first_level(const lab_session& lab, const char* key) {
  const std::vector<double> levels = lab.part_levels(key);
  return levels.empty() ? NAN : levels[0];
}

struct stepped_control {
  const char* number;
  const char* name;
  double min_db, max_db, step_db;
};

// #0 steps by 0.75 dB over -96..0, #2 by 1.5 dB over -46.5..12.
const stepped_control stepped_controls[] = {{"#0=", "Speakers", -96.0, 0.0, 0.75},
                                            {"#2=", "Line In", -46.5, 12.0, 1.5}};

TEST(lab_steps, a_relative_change_moves_the_volume_read_back_where_a_step_spans_a_percent) {
  lab_session lab(L"stepped_levels.json", L"steps_relative");
  for (const stepped_control& c : stepped_controls) {
    SCOPED_TRACE(c.number);
    // From each percent as an absolute value, one step up (0..99) and one down (1..100): each
    // pair of status lines is the volume before and after.
    for (const int change : {+1, -1}) {
      std::vector<std::string> texts;
      for (int start = change > 0 ? 0 : 1; start <= (change > 0 ? 99 : 100); ++start) {
        texts.push_back(c.number + std::to_string(start));
        texts.push_back(c.number + std::string(change > 0 ? "+1" : "-1"));
      }
      const child_result result = lab.run(arguments_of(texts));
      ASSERT_TRUE(result.started);
      EXPECT_EQ(result.exit_code, exit_ok) << result.output;
      const std::vector<int> volumes = volumes_of(result.output);
      ASSERT_EQ(volumes.size(), texts.size()) << result.output;
      for (std::size_t i = 0; i + 1 < volumes.size(); i += 2) {
        const std::string what = texts[i] + " reads " + std::to_string(volumes[i]) + ", then " +
                                 texts[i + 1] + " reads " + std::to_string(volumes[i + 1]);
        // The change goes at least a step, to the step nearest its target: where a step spans
        // less than two percents that step may still read the same; it never reads the other
        // way. An absolute value near an end may land on it already: there is no further to go.
        const double from = level_for(volumes[i], c.min_db, c.max_db);
        const bool coarse =
            std::abs(percent_of(from + change * c.step_db, c.min_db, c.max_db) - volumes[i]) >= 2;
        if (change > 0 && volumes[i] < 100)
          EXPECT_TRUE(coarse ? volumes[i + 1] > volumes[i] : volumes[i + 1] >= volumes[i]) << what;
        else if (change < 0 && volumes[i] > 0)
          EXPECT_TRUE(coarse ? volumes[i + 1] < volumes[i] : volumes[i + 1] <= volumes[i]) << what;
        else
          EXPECT_EQ(volumes[i + 1], volumes[i]) << what;
      }
    }
  }
  // A change in a run of its own starts from what the last run left.
  const child_result set = lab.run({L"#2=50"});
  const child_result raised = lab.run({L"#2=+1"});
  const child_result lowered = lab.run({L"#2=-1"});
  ASSERT_EQ(volumes_of(set.output).size(), 1u);
  ASSERT_EQ(volumes_of(raised.output).size(), 1u);
  ASSERT_EQ(volumes_of(lowered.output).size(), 1u);
  EXPECT_GT(volumes_of(raised.output)[0], volumes_of(set.output)[0]);
  EXPECT_LT(volumes_of(lowered.output)[0], volumes_of(raised.output)[0]);
  EXPECT_EQ(lab.ledger_problems(7), "");
}

TEST(lab_steps, an_absolute_volume_reads_back_within_one_step) {
  lab_session lab(L"stepped_levels.json", L"steps_absolute");
  for (const stepped_control& c : stepped_controls) {
    SCOPED_TRACE(c.number);
    std::vector<std::string> texts;
    for (int percent = 0; percent <= 100; ++percent)
      texts.push_back(c.number + std::to_string(percent));
    const child_result result = lab.run(arguments_of(texts));
    EXPECT_EQ(result.exit_code, exit_ok) << result.output;
    const std::vector<int> volumes = volumes_of(result.output);
    ASSERT_EQ(volumes.size(), texts.size()) << result.output;
    for (int percent = 0; percent <= 100; ++percent) {
      const double asked = level_for(percent, c.min_db, c.max_db);
      EXPECT_GE(volumes[percent], percent_of(asked - c.step_db, c.min_db, c.max_db)) << percent;
      EXPECT_LE(volumes[percent], percent_of(asked + c.step_db, c.min_db, c.max_db)) << percent;
    }
  }
  EXPECT_EQ(lab.ledger_problems(2), "");
}

TEST(lab_steps, channels_with_ranges_of_their_own_each_land_inside_theirs) {
  lab_session lab(L"stepped_levels.json", L"steps_channels");
  // Wave Volume, number 1: -96..0 dB by 0.75 on the first channel, -30..6 dB by 1.5 on the
  // second.
  const double mins[] = {-96.0, -30.0};
  const double maxes[] = {0.0, 6.0};
  const double steps[] = {0.75, 1.5};
  for (const int percent : {0, 1, 10, 33, 50, 77, 99, 100}) {
    SCOPED_TRACE(std::to_string(percent) + " %");
    const std::wstring argument = L"#1=" + std::to_wstring(percent);
    const child_result result = lab.run({argument});
    EXPECT_EQ(result.exit_code, exit_ok) << result.output;
    const std::vector<double> levels = lab.part_levels("stepped-codec/3");
    ASSERT_EQ(levels.size(), 2u) << lab.state();
    for (int channel = 0; channel < 2; ++channel) {
      EXPECT_GE(levels[channel], mins[channel]) << channel;
      EXPECT_LE(levels[channel], maxes[channel]) << channel;
      EXPECT_TRUE(on_a_step(levels[channel], mins[channel], steps[channel])) << levels[channel];
      EXPECT_LE(std::fabs(levels[channel] - level_for(percent, mins[channel], maxes[channel])),
                steps[channel] / 2 + 0.001)
          << channel;
    }
    // The louder channel, each in its own range, is the volume read back.
    const std::vector<int> volumes = volumes_of(result.output);
    ASSERT_EQ(volumes.size(), 1u);
    const int first = percent_of(levels[0], mins[0], maxes[0]);
    const int second = percent_of(levels[1], mins[1], maxes[1]);
    EXPECT_EQ(volumes[0], first > second ? first : second);
  }
  EXPECT_EQ(lab.ledger_problems(8), "");
}

const char* const front_speakers = "Device: Front Speakers (Lab)\r\n";
const char* const front_mic_id = "{0.0.1.00000000}.{6c616205-0000-4000-8000-000000000002}";

TEST(lab_jacks, a_control_named_in_quotes_stays_put_when_a_jack_renumbers_the_controls) {
  lab_session lab(L"front_jacks.json", L"front_jacks");
  // Whether the speakers' frame of the device information page holds text.
  const auto page_has = [&lab](const char* text) {
    const std::string page = lab.run({L"-d"}).output;
    const std::size_t frame = page.find("\r\nFront Speakers (Lab)\r\n");
    const std::string speakers =
        frame == std::string::npos ? "" : page.substr(frame, page.find("=====", frame) - frame);
    return speakers.find(text) != std::string::npos;
  };
  const auto listed = [&lab](const char* device) {
    return lab.run({L"-d"}).output.find(device) != std::string::npos;
  };
  // Plugged: Speakers 0, Mic In 1, the wave unit 2, Line In 3. The line volume steps by 1.5 dB:
  // 30 % lands on 1.5 dB, which reads 29 %; 60 % on 7.5 dB, 59 %.
  EXPECT_TRUE(page_has("    [3] Line In (ch=2)\r\n"));
  EXPECT_TRUE(listed("Front Mic (Lab)"));
  child_result named = lab.run({L"#\"Line\"=30"});
  EXPECT_EQ(named.output, std::string(front_speakers) + "Control: Line In : Volume =  29\r\n");
  EXPECT_EQ(named.exit_code, exit_ok);
  EXPECT_NEAR(first_level(lab, "front-codec/5"), 1.5, 0.001) << lab.state();

  // The microphone goes: its jack has no far side, its unit runs on into the wave branch, and
  // Line In becomes number 2.
  lab.set_device_state(front_mic_id, "unplugged");
  EXPECT_TRUE(page_has("    [2] Line In (ch=2)\r\n"));
  EXPECT_FALSE(page_has("[3]"));
  EXPECT_FALSE(listed("Front Mic (Lab)"));
  named = lab.run({L"#\"line in\"=60"});
  EXPECT_EQ(named.output, std::string(front_speakers) + "Control: Line In : Volume =  59\r\n");
  EXPECT_EQ(named.exit_code, exit_ok);
  EXPECT_NEAR(first_level(lab, "front-codec/5"), 7.5, 0.001) << lab.state();
  // Neither the microphone's volume nor the wave volume was ever set: the state keeps only
  // what changed.
  EXPECT_TRUE(lab.part_levels("front-codec/3").empty()) << lab.state();
  EXPECT_TRUE(lab.part_levels("front-codec/4").empty()) << lab.state();
  const child_result by_number = lab.run({L"#3=60"});
  EXPECT_EQ(by_number.output, std::string(front_speakers) + "Device control failed.");
  EXPECT_EQ(by_number.exit_code, exit_device_control_failed);

  // Plugged in again: the old numbers are back, and so is the name's control.
  lab.set_device_state(front_mic_id, "active");
  EXPECT_TRUE(page_has("    [3] Line In (ch=2)\r\n"));
  named = lab.run({L"#\"LINE\"=30"});
  EXPECT_EQ(named.output, std::string(front_speakers) + "Control: Line In : Volume =  29\r\n");
  EXPECT_NEAR(first_level(lab, "front-codec/5"), 1.5, 0.001) << lab.state();
  EXPECT_EQ(lab.ledger_problems(10), "");
}

} // namespace
