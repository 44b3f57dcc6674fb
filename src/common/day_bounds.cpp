// The calendar day of a moment, the bounds of a day that loan selection queries with (00:00:01 and
// hh:mm:59), and the whole days between two moments.
#include "common/date.h"

namespace tenvo {

void pgsp168(const DateTime& moment, Date& date) {
  date = date_from_parts(moment.date.year, moment.date.month, moment.date.day);
}

void pgsp163(const Date& date, int hour, int minute, DateTime& result) {
  result = datetime_from_parts(date.year, date.month, date.day, hour, minute, 59);
}

void pgsp163(const DateTime& moment, int hour, int minute, DateTime& result) {
  pgsp163(moment.date, hour, minute, result);
}

void pgsp165(const Date& date, DateTime& result) {
  result = datetime_from_parts(date.year, date.month, date.day, 0, 0, 1);
}

void pgsp165(const DateTime& moment, DateTime& result) {
  pgsp165(moment.date, result);
}

void pgsp167(const DateTime& first, const DateTime& second, long& days) {
  // Only the calendar days count: 22:00 on one day to 08:00 on the next is one day.
  Date first_day;
  Date second_day;
  pgsp168(first, first_day);
  pgsp168(second, second_day);
  constexpr long kMaximum = 9999999;
  const long difference = days_between(first_day, second_day);
  days = difference > kMaximum ? kMaximum : difference;
}

}  // namespace tenvo
