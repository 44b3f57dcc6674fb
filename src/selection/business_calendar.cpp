/*
 * Walks the days from start to end, both included, and lengthens the span by one day for each
 * closed day met, so the days added are checked in their turn. Holidays are looked up in the
 * database, weekend days worked out from the weekday. Both dates change in the caller's variables.
 */
#include "selection/business_calendar.h"

#include <string>

#include "common/date.h"
#include "common/text.h"
#include "data/row_loops.h"
#include "data/statement.h"

namespace tenvo {

namespace {

constexpr int kSunday = 0;
constexpr int kSaturday = 6;

const StatementDef kHoliday{
    "PABP084",           "pabp084_holiday", "SELECT FerDat FROM CPT004 WHERE FerDat = ? ORDER BY FerDat",
    StatementKind::Read, {"CPT004"},        {date_binding()},
    {date_binding()}};

}  // namespace

bool open_by_day_flag(const std::string& flag) {
  return !same_text(flag, "N");
}

void skip_closed_days(Database& db, Date& start_date, Date& end_date, OpenDays open) {
  CancelFlag cancel(db);
  // An empty date never moves, so there is no walk to make.
  if (start_date.empty() || end_date.empty()) return;
  // With weekends closed, no holidays and both dates on one Saturday, the end moves to Sunday,
  // then Monday; the walk stops with the start on Tuesday.
  while (days_between(start_date, end_date) <= 0) {
    bool counted = false;
    if (!open.holidays) {
      Statement holiday(db, kHoliday);
      holiday.set(1, start_date);
      first_row(holiday, cancel, [&] {
        end_date = add_days(end_date, 1);
        counted = true;
      });
    }
    // A holiday on a weekend day counts once.
    if (!counted) {
      const int day = weekday(start_date);
      if (!open.saturday && day == kSaturday) end_date = add_days(end_date, 1);
      if (!open.sunday && day == kSunday) end_date = add_days(end_date, 1);
    }
    start_date = add_days(start_date, 1);
    if (cancel.set) break;
  }
}

}  // namespace tenvo
