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

// How a level lands on the steps of its range: the nearest step, or the step at or above, or
// at or below, it.
enum class step_rounding { nearest, up, down };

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

} // namespace detail

// The level on the range's steps (counted from its minimum) that rounding gives, limited to
// the range. A driver keeps such a level as it is; one in between it moves to a neighbouring
// step of its own choice. Without a step the level is only limited.
inline float snap_level(float level_db, const level_range& range, step_rounding rounding) {
  if (!(range.step_db > 0.0f) || !(range.max_db > range.min_db))
    return detail::limited(level_db, range);
  const float steps = detail::steps_above_min(level_db, range);
  float k;
  switch (rounding) {
  case step_rounding::up:
    k = std::ceil(steps - detail::on_step);
    break;
  case step_rounding::down:
    k = std::floor(steps + detail::on_step);
    break;
  default:
    k = std::floor(steps + 0.5f);
    break;
  }
  const float level = detail::limited(range.min_db + k * range.step_db, range);
  // A maximum off the steps is a level of its own, the nearest one to levels close to it.
  if (rounding == step_rounding::nearest && level < level_db &&
      range.max_db - level_db < level_db - level)
    return range.max_db;
  return level;
}

// The level for a change from current toward target: the target rounded up when raising
// (direction above 0), down when lowering, to the nearest step for direction 0. When the
// target lies beyond current in the asked direction the result lies at least one step beyond
// current, so that a change never rounds back to where it started.
inline float step_toward(float target_db, float current_db, const level_range& range,
                         int32_t direction) {
  if (direction == 0)
    return snap_level(target_db, range, step_rounding::nearest);
  const bool raising = direction > 0;
  const float level =
      snap_level(target_db, range, raising ? step_rounding::up : step_rounding::down);
  if (!(range.step_db > 0.0f) || !(range.max_db > range.min_db))
    return level;
  const float margin = range.step_db * detail::on_step;
  if (raising && target_db > current_db && level <= current_db + margin) {
    const float k = std::floor(detail::steps_above_min(current_db, range) + detail::on_step) + 1.0f;
    return detail::limited(range.min_db + k * range.step_db, range);
  }
  if (!raising && target_db < current_db && level >= current_db - margin) {
    const float k = std::ceil(detail::steps_above_min(current_db, range) - detail::on_step) - 1.0f;
    return detail::limited(range.min_db + k * range.step_db, range);
  }
  return level;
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
