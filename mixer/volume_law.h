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

// Where a level in dB lies between the amplitudes of the range's ends, at most 1; not a
// number for an empty range at its one level.
inline float position_of(float level_db, float min_db, float max_db) {
  const float a = std::pow(10.0f, min_db / 20.0f);
  const float b = std::pow(10.0f, max_db / 20.0f);
  const float r = (std::pow(10.0f, level_db / 20.0f) - a) / (b - a);
  return r > 1.0f ? 1.0f : r;
}

} // namespace zolib::mxr
