// The business calendar: moves a date forward past the Saturdays, Sundays and holidays (CPT004) on
// which the library is closed, as the three day flags of the parameter row say.
// Suite procedures carried here: PABP084 skip_closed_days.
#pragma once

#include <string>

#include "common/date.h"

namespace tenvo {

// Walks from start_date to end_date; every closed day met pushes end_date one day further.
// A flag "N" means closed on that kind of day. Note the order: Saturday, Sunday, holiday.
void skip_closed_days(Date& start_date, Date& end_date, const std::string& saturday_flag,
                      const std::string& sunday_flag, const std::string& holiday_flag);

}  // namespace tenvo
