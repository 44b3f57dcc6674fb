#include "letters/fine_calculation.h"

#include "common/day_bounds.h"
#include "common/text.h"
#include "data/row_loops.h"
#include "data/schema.h"
#include "data/statement.h"
#include "letters/late_count.h"

namespace tenvo {

namespace {

// The document's fine values, both day settings and, when the Sunday-and-holiday setting closes
// holidays and the period needs the calendar (parameter 1 is 1), the holiday rows of the period that
// are not already closed as a Sunday or, with the Saturday setting "N", as a Saturday (ISO weekdays:
// Monday 1 ... Sunday 7), in one statement. Every call reads all of them afresh, and the settings
// decide in the same way as in code (first character "n" or "N").
const StatementDef kFineData{
    "PABP055",
    "pabp055_fine_data",
    "SELECT T1.TidCod, T1.DocNro, T1.DocCodAssu, T2.TidValDiaA, T2.TidValHora, S1.CfgCod, S1.CfgValCont, "
    "S2.CfgCod, S2.CfgValCont, "
    "CASE WHEN ? = 1 AND substr(S2.CfgValCont, 1, 1) IN ('n', 'N') THEN "
    "(SELECT COUNT(*) FROM CPT004 WHERE FerDat >= ? AND FerDat <= ? AND EXTRACT(ISODOW FROM FerDat) < "
    "CASE WHEN substr(S1.CfgValCont, 1, 1) IN ('n', 'N') THEN 6 ELSE 7 END) ELSE 0 END "
    "FROM (SELECT 1) AS one "
    "LEFT JOIN (T0008 T1 LEFT JOIN T0001 T2 ON T2.TidCod = T1.TidCod) ON T1.DocNro = ? "
    "LEFT JOIN GST017 S1 ON S1.CfgCod = 'MULTASABAD' "
    "LEFT JOIN GST017 S2 ON S2.CfgCod = 'MULTADOFER' "
    "ORDER BY T1.DocNro",
    StatementKind::Read,
    {"CPT004", "GST017", "T0001", "T0008"},
    {text_binding(schema::kTidCod), integer_binding(6), text_binding(schema::kDocCodAssu), float_binding(),
     float_binding(), text_binding(schema::kCfgCod), text_binding(schema::kCfgValCont),
     text_binding(schema::kCfgCod), text_binding(schema::kCfgValCont), integer_binding()},
    {small_int_binding(), date_binding(), date_binding(), integer_binding(6)}};

enum FineColumn {
  kDocumentNumber = 2,
  kValuePerDay = 4,
  kValuePerHour = 5,
  kSaturdayKey = 6,
  kSaturdayValue = 7,
  kSundayKey = 8,
  kSundayValue = 9,
  kPeriodHolidays = 10,
};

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
bool day_counts(const Statement& data, int key_column, int value_column) {
  if (data.is_null(key_column)) return true;
  return upper_latin(cut(data.text(value_column), 1)) != "N";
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

void calculate_fine(Database& db, long long document_number, double fine_factor, const DateTime& due_moment,
                    const DateTime& reference_moment, const std::string& loan_period_type,
                    long long& late_count, double& fine_value, double& value_per_unit) {
  late_count = 0;
  value_per_unit = 0;
  fine_value = 0;
  CancelFlag cancel(db);

  const std::string type = is_blank(loan_period_type) ? std::string("D") : loan_period_type;
  const FinePeriod period = fine_period(due_moment, reference_moment, loan_period_type);
  const bool by_day = period.by_day;
  const long days = period.days;
  const Date due_day = due_moment.date;
  const bool late_by_day = period.late_by_day;
  const bool walk = period.walk;

  Statement data(db, kFineData);
  bind(data, fine_data_lookup(document_number, due_moment, reference_moment, loan_period_type));
  // The one row always comes; it polls once for each of the values it holds that has a row of its own
  // (document, each day setting, the holiday count), where a loop over each of those rows would poll.
  data.fetch_first();
  const bool document_found = !data.is_null(kDocumentNumber);
  double value_per_day = data.number(kValuePerDay);
  const double value_per_hour = data.number(kValuePerHour);
  if (document_found) cancel_poll(cancel);
  if (fine_factor > 1) value_per_day *= fine_factor;

  if (due_moment.empty()) return;

  const bool saturdays_count = day_counts(data, kSaturdayKey, kSaturdayValue);
  if (!data.is_null(kSaturdayKey)) cancel_poll(cancel);
  const bool sundays_count = day_counts(data, kSundayKey, kSundayValue);
  if (!data.is_null(kSundayKey)) cancel_poll(cancel);

  long closed = 0;
  if (late_by_day && !cancel.set) {
    closed = weekend_days(due_day, reference_moment.date, saturdays_count, sundays_count);
    if (walk && !sundays_count) {
      closed += static_cast<long>(data.integer(kPeriodHolidays));
      cancel_poll(cancel);  // after the holiday count's row
    }
  } else if (late_by_day) {
    // After a Yes to the cancel prompt the walk over the period covers its first day only.
    closed = weekend_days(due_day, due_day, saturdays_count, sundays_count);
    if (!sundays_count) closed += holiday_rows(due_day, due_day, saturdays_count, cancel);
  }
  data.close();

  if (by_day) {
    late_count = days_late(days, closed);
    value_per_unit = value_per_day;
    fine_value = static_cast<double>(late_count) * value_per_day;
  } else if (same_text(type, "H")) {
    late_count = hours_late(due_moment, reference_moment);
    value_per_unit = value_per_hour;
    fine_value = static_cast<double>(late_count) * value_per_hour;
  }
}

Lookup fine_data_lookup(long long document_number, const DateTime& due_moment,
                        const DateTime& reference_moment, const std::string& loan_period_type) {
  const FinePeriod period = fine_period(due_moment, reference_moment, loan_period_type);
  return {&kFineData, {period.walk ? 1LL : 0LL, due_moment.date, reference_moment.date, document_number}};
}

}  // namespace tenvo
