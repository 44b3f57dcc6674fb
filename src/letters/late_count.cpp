#include "letters/late_count.h"

namespace tenvo {

namespace {

// Days of the closed range [first, first + day_count) that fall on a weekday (0 Sunday ... 6 Saturday).
long weekdays_in(const Date& first, long day_count, int day_of_week) {
  const long offset = (day_of_week - weekday(first) + 7) % 7;
  if (offset >= day_count) return 0;
  return (day_count - offset - 1) / 7 + 1;
}

}  // namespace

bool calendar_period(const Date& first, const Date& last) {
  return !first.empty() && !last.empty() && days_between(last, first) + 1 > 0;
}

long weekend_days(const Date& first, const Date& last, bool saturdays_count, bool sundays_count) {
  if (!calendar_period(first, last)) return 0;
  const long day_count = days_between(last, first) + 1;
  long closed = 0;
  if (!saturdays_count) closed += weekdays_in(first, day_count, 6);
  if (!sundays_count) closed += weekdays_in(first, day_count, 0);
  return closed;
}

long long days_late(long calendar_days, long closed_days) {
  if (calendar_days <= 0) return 0;
  return calendar_days > closed_days ? calendar_days - closed_days : 0;
}

long long hours_late(const DateTime& due, const DateTime& reference) {
  if (!before(due, reference)) return 0;
  const long long seconds = seconds_between(reference, due);
  // Hundredths of an hour (36 seconds each), halves rounded up, in whole numbers to avoid drift.
  const long long hundredths = (seconds * 2 + 36) / 72;
  return hundredths / 100 + (hundredths % 100 != 0 ? 1 : 0);
}

}  // namespace tenvo
