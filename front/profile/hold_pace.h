#pragma once

#include <cstdint>

// How often one held item is put back, so that quarn never fights another program in a loop:
// after put_backs_at_most put-backs within window_ms, the next change is let go and so is every
// change for rest_ms; then the item is held again and its count starts anew. Times are in
// milliseconds from any fixed start; no platform call.
class hold_pace {
public:
  static constexpr uint32_t put_backs_at_most = 10;
  static constexpr uint64_t window_ms = 10000;
  static constexpr uint64_t rest_ms = 60000;

  enum class step {
    // Put it back now.
    put_back,
    // Let go from now on: the change after too many put-backs.
    let_go,
    // Let go still.
    resting,
  };

  // A change away from the profile, heard at now.
  step changed(uint64_t now) {
    wake(now);
    if (rest_end_ != 0)
      return step::resting;
    if (count_ == put_backs_at_most && now - times_[next_] < window_ms) {
      rest_end_ = now + rest_ms;
      count_ = 0;
      return step::let_go;
    }
    times_[next_] = now;
    next_ = (next_ + 1) % put_backs_at_most;
    if (count_ < put_backs_at_most)
      ++count_;
    return step::put_back;
  }

  // When the rest ends; 0 while held.
  uint64_t rest_end() const { return rest_end_; }

  // True when a rest ended by now: the item is held again.
  bool wake(uint64_t now) {
    if (rest_end_ == 0 || now < rest_end_)
      return false;
    rest_end_ = 0;
    return true;
  }

private:
  // The times of the last put-backs, next_ the oldest once count_ is full.
  uint64_t times_[put_backs_at_most] = {};
  uint32_t next_ = 0;
  uint32_t count_ = 0;
  uint64_t rest_end_ = 0;
};
