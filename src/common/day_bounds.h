// The bounds of a day in this system: its calendar day, the end of a given minute, the start of the day,
// and the calendar days between two moments.
// Suite procedures carried here: PGSP168 extract_calendar_day, PGSP163 make_end_of_minute,
//   PGSP165 make_start_of_day, PGSP167 count_calendar_days.
#pragma once

#include "common/date.h"

namespace tenvo {

// Calendar day of a datetime.
void extract_calendar_day(const DateTime& moment, Date& date);
// That day at hour:minute:59.
void make_end_of_minute(const Date& date, int hour, int minute, DateTime& result);
// That day at 00:00:01, the start of a day in this system.
void make_start_of_day(const Date& date, DateTime& result);
void make_start_of_day(const DateTime& moment, DateTime& result);
// Calendar days from the second moment's day to the first's, at most 9999999 (no lower bound).
void count_calendar_days(const DateTime& first, const DateTime& second, long& days);

}  // namespace tenvo
