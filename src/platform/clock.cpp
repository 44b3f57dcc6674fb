// The local clock, read from the operating system with the local time zone (faketime moves it in
// end-to-end tests), or a clock started at a chosen moment.
#include "platform/clock.h"

#include <ctime>

namespace tenvo {

namespace {

DateTime local_moment(std::time_t seconds) {
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return DateTime{};
  // A leap second (tm_sec 60) is shown as the last second of its minute.
  return datetime_from_parts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                             local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec);
}

}  // namespace

SystemClock::SystemClock(const DateTime& start) {
  if (start.empty()) return;
  const std::time_t seconds = local_seconds(start);
  if (seconds == static_cast<std::time_t>(-1)) return;
  chosen_start_ = seconds;
  chosen_at_ = std::time(nullptr);
}

DateTime SystemClock::now() const {
  const std::time_t seconds = std::time(nullptr);
  if (chosen_at_ != 0) return local_moment(chosen_start_ + (seconds - chosen_at_));
  return local_moment(seconds);
}

std::time_t local_seconds(const DateTime& moment) {
  std::tm local{};
  local.tm_year = moment.date.year - 1900;
  local.tm_mon = moment.date.month - 1;
  local.tm_mday = moment.date.day;
  local.tm_hour = moment.hour;
  local.tm_min = moment.minute;
  local.tm_sec = moment.second;
  local.tm_isdst = -1;  // the zone's rule for that day decides
  return std::mktime(&local);
}

}  // namespace tenvo
