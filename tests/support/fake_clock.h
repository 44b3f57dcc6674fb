// A clock for tests: a fixed local moment and a steady time that moves only when the test says so, in
// milliseconds, so that time limits and rate caps are proven without waiting.
#pragma once

#include <chrono>

#include "platform/clock.h"

namespace tenvo {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(const DateTime& moment = {}) : moment_(moment) {}
  DateTime now() const override { return moment_; }
  Steady steady_now() const override { return steady_; }

  void set_moment(const DateTime& moment) { moment_ = moment; }
  void advance(std::chrono::milliseconds by) { steady_ += by; }

 private:
  DateTime moment_;
  Steady steady_{std::chrono::hours(1)};
};

}  // namespace tenvo
