// The pace of a held item: how many put-backs a stretch of changes gets before the item is let go,
// how long it rests, and that it is held again afterwards.

#include "front/profile/hold_pace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using step = hold_pace::step;

// Each change's step, for changes at the given times (milliseconds).
std::string steps_at(hold_pace& pace, const std::vector<uint64_t>& times) {
  std::string steps;
  for (const uint64_t time : times) {
    const step taken = pace.changed(time);
    steps += taken == step::put_back ? 'p' : taken == step::let_go ? 'L' : 'r';
  }
  return steps;
}

// Times from start on, every `every` ms, count of them.
std::vector<uint64_t> paced(uint64_t start, uint64_t every, int count) {
  std::vector<uint64_t> times;
  for (int n = 0; n < count; ++n)
    times.push_back(start + every * n);
  return times;
}

TEST(hold_pace, ten_put_backs_within_ten_seconds_then_the_item_is_let_go_for_a_minute) {
  struct pace_case {
    const char* name;
    std::vector<uint64_t> times;
    std::string steps;
  } const cases[] = {
      {"a change every 100 ms", paced(1000, 100, 13), "ppppppppppLrr"},
      {"every second: the eleventh change falls within ten seconds of the first",
       paced(1000, 999, 11), "ppppppppppL"},
      // The first put-back is ten seconds old when the eleventh change comes: it no longer
      // counts, and neither do those that follow.
      {"slower than one in a second", paced(1000, 1000, 25), std::string(25, 'p')},
      {"a pause lets the count age",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 20000, 20001, 20002},
       "ppppppppppppp"},
      {"resting up to the minute's end",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 30000, 60009},
       "ppppppppppLrr"},
  };
  for (const pace_case& c : cases) {
    SCOPED_TRACE(c.name);
    hold_pace pace;
    EXPECT_EQ(steps_at(pace, c.times), c.steps);
  }
}

TEST(hold_pace, after_the_minute_the_item_is_held_again_with_a_count_anew) {
  hold_pace pace;
  EXPECT_EQ(steps_at(pace, paced(500, 100, 11)), "ppppppppppL");
  const uint64_t end = 500 + 100 * 10 + hold_pace::rest_ms;
  EXPECT_EQ(pace.rest_end(), end);
  EXPECT_FALSE(pace.wake(end - 1));
  EXPECT_EQ(pace.changed(end - 1), step::resting);
  EXPECT_TRUE(pace.wake(end));
  EXPECT_EQ(pace.rest_end(), 0u);
  // Once only.
  EXPECT_FALSE(pace.wake(end + 1));
  // A fresh count: ten more put-backs before the next rest.
  EXPECT_EQ(steps_at(pace, paced(end, 100, 11)), "ppppppppppL");
}

TEST(hold_pace, a_change_after_the_rest_wakes_the_item_itself) {
  // Without the timer: the first change after the end is put back.
  hold_pace pace;
  EXPECT_EQ(steps_at(pace, paced(0, 10, 11)), "ppppppppppL");
  EXPECT_EQ(pace.changed(100 + hold_pace::rest_ms), step::put_back);
  EXPECT_EQ(pace.rest_end(), 0u);
}

} // namespace
