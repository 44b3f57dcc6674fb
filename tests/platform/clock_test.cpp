// The local clock: the process clock, started at a chosen moment or not, and the clock object.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace tenvo {
namespace {

DateTime local_now() {
  const std::time_t seconds = std::time(nullptr);
  std::tm local{};
  localtime_r(&seconds, &local);
  return datetime_from_parts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                             local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec);
}

TEST(Clock, Local) {
  const DateTime earliest = local_now();
  const DateTime moment = SystemClock().now();
  const DateTime latest = local_now();
  ASSERT_FALSE(moment.empty());
  // The clock is the local time: between two reads of it.
  EXPECT_FALSE(before(moment, earliest));
  EXPECT_FALSE(before(latest, moment));
}

// A clock started at a chosen moment runs from there: the same day, never before the moment; an empty
// moment is the real clock.
TEST(Clock, StartedAtAChosenMoment) {
  const DateTime chosen{{2031, 10, 19}, 12, 0, 0};
  const SystemClock started(chosen);
  const DateTime moment = started.now();
  EXPECT_TRUE(moment.date == chosen.date);
  EXPECT_FALSE(before(moment, chosen));
  EXPECT_EQ(moment.hour, 12);
  const Clock::Steady first = started.steady_now();
  EXPECT_FALSE(started.steady_now() < first);

  const DateTime earliest = local_now();
  EXPECT_FALSE(before(SystemClock(DateTime{}).now(), earliest));
}

}  // namespace
}  // namespace tenvo
