// The calendar day of a moment, the bounds of a day that loan selection queries with (00:00:01 and
// hh:mm:59), and the whole days between two moments.
#include "common/day_bounds.h"

namespace tenvo {

void extract_calendar_day(const DateTime& moment, Date& date) {
  date = date_from_parts(moment.date.year, moment.date.month, moment.date.day);
}

void make_end_of_minute(const Date& date, int hour, int minute, DateTime& result) {
  result = datetime_from_parts(date.year, date.month, date.day, hour, minute, 59);
}

void make_start_of_day(const Date& date, DateTime& result) {
  result = datetime_from_parts(date.year, date.month, date.day, 0, 0, 1);
}

void make_start_of_day(const DateTime& moment, DateTime& result) {
  make_start_of_day(moment.date, result);
}

void count_calendar_days(const DateTime& first, const DateTime& second, long& days) {
  // Only the calendar days count: 22:00 on one day to 08:00 on the next is one day.
  Date first_day;
  Date second_day;
  extract_calendar_day(first, first_day);
  extract_calendar_day(second, second_day);
  constexpr long kMaximum = 9999999;
  const long difference = days_between(first_day, second_day);
  days = difference > kMaximum ? kMaximum : difference;
}

}  // namespace tenvo
