#include "mail/rate_cap.h"

#include <algorithm>
#include <chrono>

namespace tenvo {

namespace {

// The window of the cap, and a second more, so that the server's clock, which sees each message a
// little after the program sends it, never counts one more in its own window.
constexpr auto kWindow = std::chrono::seconds(61);
constexpr auto kStillOnItsWay = std::chrono::seconds(1);

}  // namespace

Clock::Steady::duration RateCap::held() const {
  using Duration = Clock::Steady::duration;
  if (per_minute_ <= 0 || begun_.size() < static_cast<size_t>(per_minute_)) return Duration::zero();
  const Stamp& oldest = begun_[begun_.size() - static_cast<size_t>(per_minute_)];
  if (!oldest->has_value()) return kStillOnItsWay;
  return std::max(Duration::zero(), Duration(**oldest + kWindow - clock_.steady_now()));
}

RateCap::Stamp RateCap::begin() {
  Stamp stamp = std::make_shared<std::optional<Clock::Steady>>();
  if (per_minute_ <= 0) return stamp;
  begun_.push_back(stamp);
  while (begun_.size() > static_cast<size_t>(per_minute_)) begun_.pop_front();
  return stamp;
}

void RateCap::mark(const Stamp& stamp) const {
  if (stamp && !stamp->has_value()) *stamp = clock_.steady_now();
}

}  // namespace tenvo
