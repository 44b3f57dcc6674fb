// The late count of a loaned copy: the days late that count once weekends and holidays are set aside, or
// the hours late of a copy lent by the hour. Pure arithmetic on dates; the settings and the holiday rows
// come from the fine calculation.
#pragma once

#include "common/date.h"

namespace tenvo {

// A period that holidays can close: neither end empty, the first not after the last.
bool calendar_period(const Date& first, const Date& last);
// The Saturdays and Sundays of the closed range [first, last] that do not count as days late; 0 when it
// is no calendar period.
long weekend_days(const Date& first, const Date& last, bool saturdays_count, bool sundays_count);
// Calendar days late less the closed days among them, never below 0; 0 for a copy not late at all.
long long days_late(long calendar_days, long closed_days);
// Hours from due to reference rounded to two decimals, then any fraction counted as a whole hour; 0
// unless due comes before reference.
long long hours_late(const DateTime& due, const DateTime& reference);

}  // namespace tenvo
