// The local clock, read from the operating system with the local time zone (faketime moves it in
// end-to-end tests), or a moment pinned by a test.
#include "platform/clock.h"

#include <ctime>

namespace tenvo {

namespace {

// The pinned moment; empty when the real clock is used.
DateTime pinned_moment;

}  // namespace

DateTime now() {
  if (!pinned_moment.empty()) return pinned_moment;
  const std::time_t seconds = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return DateTime{};
  // A leap second (tm_sec 60) is shown as the last second of its minute.
  return datetime_from_parts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                             local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec);
}

void set_clock_for_tests(const DateTime& moment) {
  pinned_moment = moment.empty() ? DateTime{} : moment;
}

}  // namespace tenvo
