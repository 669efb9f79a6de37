#pragma once

#include <cmath>
#include <cstdint>

namespace zolib::mxr {

// A percent as a position 0.0 to 1.0. Every percent but 0 is nudged up by 0.000001 so that
// it reads back unchanged through position_to_percent.
inline float percent_to_position(int32_t percent) {
  float p = static_cast<float>(percent) / 100.0f;
  if (p != 0.0f)
    p += 0.000001f;
  if (p < 0.0f)
    return 0.0f;
  if (p > 1.0f)
    return 1.0f;
  return p;
}

// A position as a percent 0 to 100, truncated after the nudge. A position that is not a number
// reads as 0.
inline int32_t position_to_percent(float position) {
  const float percent = (position + 0.000001f) * 100.0f;
  if (!(percent >= 0.0f))
    return 0;
  if (percent >= 100.0f)
    return 100;
  return static_cast<int32_t>(percent);
}

// A balance percent clamped to -100 ... 100, as the fraction -1.0 ... 1.0 a control keeps.
inline float balance_fraction(int32_t percent) {
  if (percent < -100)
    percent = -100;
  if (percent > 100)
    percent = 100;
  return static_cast<float>(percent) / 100.0f;
}

// The percent a kept balance fraction reads back as, cut toward 0.
inline int32_t balance_percent(float fraction) {
  return static_cast<int32_t>(fraction * 100.0f);
}

// The level in dB for a position: linear in amplitude between the amplitudes of the range's
// ends, limited to the range.
inline float level_for(float position, float min_db, float max_db) {
  const float a = std::pow(10.0f, min_db / 20.0f);
  const float b = std::pow(10.0f, max_db / 20.0f);
  const float y = 20.0f * std::log10(a + (b - a) * position);
  if (y < min_db)
    return min_db;
  if (y > max_db)
    return max_db;
  return y;
}

// A level range in dB as a volume control gives it; a step of 0 means any level in between.
struct level_range {
  float min_db = 0.0f;
  float max_db = 0.0f;
  float step_db = 0.0f;
  bool operator==(const level_range& other) const {
    return min_db == other.min_db && max_db == other.max_db && step_db == other.step_db;
  }
};

namespace detail {

// How many steps level lies above the range's minimum.
inline float steps_above_min(float level_db, const level_range& range) {
  return (level_db - range.min_db) / range.step_db;
}

inline float limited(float level_db, const level_range& range) {
  if (level_db < range.min_db)
    return range.min_db;
  if (level_db > range.max_db)
    return range.max_db;
  return level_db;
}

// A level within a thousandth of a step of a step counts as on it.
constexpr float on_step = 0.001f;

// The levels a stepped range keeps, by index from 0 at the minimum: its steps, and after them
// a maximum that lies off the steps, a level of its own.
struct kept_levels {
  level_range range;
  int32_t top_step = 0;
  bool max_off_step = false;

  explicit kept_levels(const level_range& r) : range(r) {
    const float top = std::floor(steps_above_min(r.max_db, r) + on_step);
    top_step = static_cast<int32_t>(top);
    max_off_step = r.max_db - (r.min_db + top * r.step_db) > r.step_db * on_step;
  }
  int32_t last() const { return top_step + (max_off_step ? 1 : 0); }
  float at(int32_t k) const {
    return k > top_step ? range.max_db : limited(range.min_db + k * range.step_db, range);
  }
  // The index of the kept level nearest to level.
  int32_t nearest(float level_db) const {
    const float level = limited(level_db, range);
    float k = std::floor(steps_above_min(level, range) + 0.5f);
    if (k > static_cast<float>(top_step))
      k = static_cast<float>(top_step);
    const auto step = static_cast<int32_t>(k);
    if (max_off_step && level > at(step) && range.max_db - level < level - at(step))
      return last();
    return step;
  }
  // The index a change the asked way starts from: the kept level that level is on, else its
  // neighbour on the other side, so that the next index the asked way is the first level beyond.
  int32_t start(float level_db, bool raising) const {
    const float level = limited(level_db, range);
    const int32_t on = nearest(level);
    if (std::fabs(level - at(on)) <= range.step_db * on_step)
      return on;
    const int32_t below = level > at(on) ? on : on - 1;
    return raising ? below : below + 1;
  }
};

} // namespace detail

// The level for a change from current toward target. Direction 0 (an absolute value): the
// kept level nearest the target. A raise (direction above 0) or a fall: of the kept levels at
// least one step the asked way from current, the one nearest the target; at an end of the
// range, that end. Without a step the target is only limited to the range.
inline float step_toward(float target_db, float current_db, const level_range& range,
                         int32_t direction) {
  if (!(range.step_db > 0.0f) || !(range.max_db > range.min_db))
    return detail::limited(target_db, range);
  const detail::kept_levels levels(range);
  const int32_t nearest = levels.nearest(target_db);
  if (direction == 0)
    return levels.at(nearest);
  const bool raising = direction > 0;
  int32_t first = levels.start(current_db, raising) + (raising ? 1 : -1);
  if (first > levels.last())
    first = levels.last();
  if (first < 0)
    first = 0;
  const int32_t k =
      raising ? (nearest > first ? nearest : first) : (nearest < first ? nearest : first);
  return levels.at(k);
}

// Where a level in dB lies between the amplitudes of the range's ends, at most 1; not a
// number for an empty range at its one level.
inline float position_of(float level_db, float min_db, float max_db) {
  const float a = std::pow(10.0f, min_db / 20.0f);
  const float b = std::pow(10.0f, max_db / 20.0f);
  const float r = (std::pow(10.0f, level_db / 20.0f) - a) / (b - a);
  return r > 1.0f ? 1.0f : r;
}

} // namespace zolib::mxr
