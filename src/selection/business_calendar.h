// The business calendar: moves a date forward past the Saturdays, Sundays and holidays (CPT004) on
// which the library is closed, as the three day flags of the parameter row say.
// Suite procedures carried here: PABP084 skip_closed_days.
#pragma once

#include <string>

#include "common/date.h"

namespace tenvo {

class Database;

// The kinds of day on which the library is open: true opens them, false closes them.
struct OpenDays {
  bool saturday = false;
  bool sunday = false;
  bool holidays = false;
};

// A day flag as the parameter row (CPT005) stores it: "N" (trailing blanks ignored) closes its kind of
// day, any other value, blank included, opens it.
bool open_by_day_flag(const std::string& flag);

// Walks from start_date to end_date; every closed day met pushes end_date one day further. The holiday
// table is read only when holidays are closed.
void skip_closed_days(Database& db, Date& start_date, Date& end_date, OpenDays open);

}  // namespace tenvo
