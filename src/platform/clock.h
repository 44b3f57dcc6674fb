// The local clock. The run date and the start times of the runs come from here; a run may start it at a
// chosen moment, tests hand the procedures a clock of their own, end-to-end tests move it with faketime.
#pragma once

#include <chrono>
#include <ctime>

#include "common/date.h"

namespace tenvo {

// The run's clock: the local date and time of the run's texts and keys, and a steady time for
// intervals and deadlines (the rate cap, time limits). The program runs on a SystemClock; tests hand the
// procedures a clock of their own (tests/support/fake_clock.h).
class Clock {
 public:
  using Steady = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  // The local date and time now, to the second.
  virtual DateTime now() const = 0;
  // A steady time that never goes back, for measuring intervals.
  virtual Steady steady_now() const = 0;
};

// The operating system's clock with the local time zone (faketime moves it in end-to-end tests), or,
// when started at a chosen local moment, that moment plus the time gone by since.
class SystemClock final : public Clock {
 public:
  SystemClock() = default;
  // An empty moment, or one the C library cannot place, is the real clock.
  explicit SystemClock(const DateTime& start);
  DateTime now() const override;
  Steady steady_now() const override { return std::chrono::steady_clock::now(); }

 private:
  std::time_t chosen_start_ = 0;  // both 0 for the real clock
  std::time_t chosen_at_ = 0;
};

// The seconds since the epoch of a local moment, the zone's rule for that day deciding summer time; -1
// when the C library cannot place it.
std::time_t local_seconds(const DateTime& moment);

}  // namespace tenvo
