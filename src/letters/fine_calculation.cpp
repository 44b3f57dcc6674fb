#include "letters/fine_calculation.h"

#include "common/day_bounds.h"
#include "common/text.h"
#include "data/row_loops.h"
#include "data/schema.h"
#include "data/statement.h"
#include "letters/late_count.h"

namespace tenvo {

namespace {

// Both day settings in one statement: a key without a row comes as NULL.
const StatementDef kDaySettings{
    "PABP055",
    "pabp055_day_settings",
    "SELECT S1.CfgCod, S1.CfgValCont, S2.CfgCod, S2.CfgValCont FROM (SELECT 1) AS one "
    "LEFT JOIN GST017 S1 ON S1.CfgCod = 'MULTASABAD' "
    "LEFT JOIN GST017 S2 ON S2.CfgCod = 'MULTADOFER'",
    StatementKind::Read,
    {"GST017"},
    {text_binding(schema::kCfgCod), text_binding(schema::kCfgValCont), text_binding(schema::kCfgCod),
     text_binding(schema::kCfgValCont)},
    {}};

// The holiday rows of a period that are not already closed as a Sunday or, when the last parameter is
// 6, as a Saturday (ISO weekdays: Monday 1 ... Sunday 7). Every row counts, so a date entered twice
// closes two days, as a count per day would.
const StatementDef kHolidays{"PABP055",
                             "pabp055_holidays",
                             "SELECT COUNT(*) FROM CPT004 WHERE FerDat >= ? AND FerDat <= ? "
                             "AND EXTRACT(ISODOW FROM FerDat) < ?",
                             StatementKind::Read,
                             {"CPT004"},
                             {integer_binding()},
                             {date_binding(), date_binding(), small_int_binding()}};

// Whether a day setting lets its days count as days late: yes unless the value starts with "n" or "N",
// and yes when the key is missing.
bool day_counts(const Statement& settings, int key_column, int value_column) {
  if (settings.is_null(key_column)) return true;
  return upper_latin(cut(settings.text(value_column), 1)) != "N";
}

// The holiday rows of a period, read on their own: for the shortened walk after a cancel.
long holiday_rows(const Date& first, const Date& last, bool saturdays_count, CancelFlag& cancel) {
  long rows = 0;
  Statement holidays(*cancel.db, kHolidays);
  holidays.set(1, first);
  holidays.set(2, last);
  holidays.set(3, saturdays_count ? 7LL : 6LL);
  first_row(holidays, cancel, [&] { rows = static_cast<long>(holidays.integer(1)); });
  return rows;
}

// What a call's period asks of the data: the day count, whether the copy is late by the day and whether
// the calendar is walked for holidays.
struct FinePeriod {
  bool by_day = false;
  long days = 0;
  bool late_by_day = false;
  bool walk = false;
};

FinePeriod fine_period(const DateTime& due_moment, const DateTime& reference_moment,
                       const std::string& loan_period_type) {
  FinePeriod period;
  const std::string type = is_blank(loan_period_type) ? std::string("D") : loan_period_type;
  period.by_day = same_text(type, "D");
  count_calendar_days(reference_moment, due_moment, period.days);
  // A copy not late at all stays at 0 whatever is closed, so its period needs no look at the calendar.
  period.late_by_day = period.by_day && !due_moment.empty() && period.days > 0;
  period.walk = period.late_by_day && calendar_period(due_moment.date, reference_moment.date);
  return period;
}

}  // namespace

FineDaySettings read_fine_day_settings(Database& db) {
  FineDaySettings days;
  Statement settings(db, kDaySettings);
  settings.fetch_first();
  days.saturday_row = !settings.is_null(1);
  days.saturdays_count = day_counts(settings, 1, 2);
  days.sunday_row = !settings.is_null(3);
  days.sundays_count = day_counts(settings, 3, 4);
  settings.close();
  return days;
}

HolidayQuestion fine_holidays(const FineDaySettings& days, const DateTime& due_moment,
                              const DateTime& reference_moment, const std::string& loan_period_type) {
  const FinePeriod period = fine_period(due_moment, reference_moment, loan_period_type);
  return {period.walk && !days.sundays_count, due_moment.date, reference_moment.date, days.saturdays_count};
}

void calculate_fine(Database& db, const FineDaySettings& days, const ItemDocument& document,
                    double fine_factor, const DateTime& due_moment, const DateTime& reference_moment,
                    const std::string& loan_period_type, long long& late_count, double& fine_value,
                    double& value_per_unit) {
  late_count = 0;
  value_per_unit = 0;
  fine_value = 0;
  CancelFlag cancel(db);

  const std::string type = is_blank(loan_period_type) ? std::string("D") : loan_period_type;
  const FinePeriod period = fine_period(due_moment, reference_moment, loan_period_type);
  const bool by_day = period.by_day;
  const long days_counted = period.days;
  const Date due_day = due_moment.date;
  const bool late_by_day = period.late_by_day;
  const bool walk = period.walk;

  // Each value that has a row of its own (document, each day setting, the holiday count) polls once, as
  // a loop over each of those rows would.
  double value_per_day = document.value_per_day;
  const double value_per_hour = document.value_per_hour;
  if (document.found) cancel_poll(cancel);
  if (fine_factor > 1) value_per_day *= fine_factor;

  if (due_moment.empty()) return;

  const bool saturdays_count = days.saturdays_count;
  if (days.saturday_row) cancel_poll(cancel);
  const bool sundays_count = days.sundays_count;
  if (days.sunday_row) cancel_poll(cancel);

  long closed = 0;
  if (late_by_day && !cancel.set) {
    closed = weekend_days(due_day, reference_moment.date, saturdays_count, sundays_count);
    if (walk && !sundays_count) {
      closed += document.period_holidays;
      cancel_poll(cancel);  // after the holiday count's row
    }
  } else if (late_by_day) {
    // After a Yes to the cancel prompt the walk over the period covers its first day only.
    closed = weekend_days(due_day, due_day, saturdays_count, sundays_count);
    if (!sundays_count) closed += holiday_rows(due_day, due_day, saturdays_count, cancel);
  }

  if (by_day) {
    late_count = days_late(days_counted, closed);
    value_per_unit = value_per_day;
    fine_value = static_cast<double>(late_count) * value_per_day;
  } else if (same_text(type, "H")) {
    late_count = hours_late(due_moment, reference_moment);
    value_per_unit = value_per_hour;
    fine_value = static_cast<double>(late_count) * value_per_hour;
  }
}

}  // namespace tenvo
