#pragma once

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

} // namespace zolib::mxr
