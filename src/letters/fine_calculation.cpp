#include "letters/fine_calculation.h"

#include "common/text.h"
#include "data/schema.h"
#include "data/statement.h"

namespace tenvo {

namespace {

// The document's fine values, both day settings and, when the Sunday-and-holiday setting closes
// holidays and the period needs the calendar (parameter 1 is 1), the holiday rows of the period that
// are not already closed as a Sunday or, with the Saturday setting "N", as a Saturday (ISO weekdays:
// Monday 1 ... Sunday 7). One statement instead of four: every call still reads all of them afresh,
// and the settings decide in the same way as in code (first character "n" or "N").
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

// "S" unless the setting's value starts with "n" or "N"; "S" as well when the key is missing.
std::string day_setting(const Statement& data, int key_column, int value_column) {
  if (data.is_null(key_column)) return "S";
  return upper_latin(cut(data.text(value_column), 1));
}

// Days of the closed range [first, last] that fall on a weekday (0 Sunday ... 6 Saturday).
long weekdays_in(const Date& first, long day_count, int day_of_week) {
  const long offset = (day_of_week - weekday(first) + 7) % 7;
  if (offset >= day_count) return 0;
  return (day_count - offset - 1) / 7 + 1;
}

// A period that holidays can close: neither end empty, the first not after the last.
bool calendar_period(const Date& first, const Date& last) {
  return !first.empty() && !last.empty() && days_between(last, first) + 1 > 0;
}

// The Saturdays and Sundays of the period that do not count as days late.
long weekend_days(const Date& first, const Date& last, bool saturdays_count, bool sundays_count) {
  if (!calendar_period(first, last)) return 0;
  const long day_count = days_between(last, first) + 1;
  long closed = 0;
  if (!saturdays_count) closed += weekdays_in(first, day_count, 6);
  if (!sundays_count) closed += weekdays_in(first, day_count, 0);
  return closed;
}

// The holiday rows of a period, read on their own: for the shortened walk after a cancel.
long holiday_rows(const Date& first, const Date& last, bool saturdays_count, CancelFlag& cancel) {
  long rows = 0;
  Statement holidays(kHolidays);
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

void set_fine_data(Statement& data, const FinePeriod& period, long long document_number,
                   const DateTime& due_moment, const DateTime& reference_moment) {
  data.set(1, period.walk ? 1LL : 0LL);
  data.set(2, due_moment.date);
  data.set(3, reference_moment.date);
  data.set(4, document_number);
}

// Hours from due to reference rounded to two decimals, then any fraction counted as a whole hour.
long long hours_late(const DateTime& due, const DateTime& reference) {
  if (!before(due, reference)) return 0;
  const long long seconds = seconds_between(reference, due);
  // Hundredths of an hour (36 seconds each), halves rounded up, in whole numbers to avoid drift.
  const long long hundredths = (seconds * 2 + 36) / 72;
  return hundredths / 100 + (hundredths % 100 != 0 ? 1 : 0);
}

}  // namespace

void calculate_fine(long long document_number, double fine_factor, const DateTime& due_moment,
                    const DateTime& reference_moment, const std::string& loan_period_type,
                    long long& late_count, double& fine_value, double& value_per_unit) {
  late_count = 0;
  value_per_unit = 0;
  fine_value = 0;
  CancelFlag cancel;

  const std::string type = is_blank(loan_period_type) ? std::string("D") : loan_period_type;
  const FinePeriod period = fine_period(due_moment, reference_moment, loan_period_type);
  const bool by_day = period.by_day;
  const long days = period.days;
  const Date due_day = due_moment.date;
  const bool late_by_day = period.late_by_day;
  const bool walk = period.walk;

  Statement data(kFineData);
  set_fine_data(data, period, document_number, due_moment, reference_moment);
  // The one row always comes; each of the lookups it stands for polls after its own row, as alone.
  data.fetch_first();
  const bool document_found = !data.is_null(kDocumentNumber);
  double value_per_day = data.number(kValuePerDay);
  const double value_per_hour = data.number(kValuePerHour);
  if (document_found) cancel_poll(cancel);
  if (fine_factor > 1) value_per_day *= fine_factor;

  if (due_moment.empty()) return;

  const bool saturdays_count = day_setting(data, kSaturdayKey, kSaturdayValue) != "N";
  if (!data.is_null(kSaturdayKey)) cancel_poll(cancel);
  const bool sundays_count = day_setting(data, kSundayKey, kSundayValue) != "N";
  if (!data.is_null(kSundayKey)) cancel_poll(cancel);

  long closed = 0;
  if (late_by_day && !cancel.set) {
    closed = weekend_days(due_day, reference_moment.date, saturdays_count, sundays_count);
    if (walk && !sundays_count) {
      closed += static_cast<long>(data.integer(kPeriodHolidays));
      cancel_poll(cancel);  // after the holiday count's row, as when it was read alone
    }
  } else if (late_by_day) {
    // After a Yes to the cancel prompt the walk over the period covers its first day only.
    closed = weekend_days(due_day, due_day, saturdays_count, sundays_count);
    if (!sundays_count) closed += holiday_rows(due_day, due_day, saturdays_count, cancel);
  }
  data.close();

  if (by_day) {
    if (days > 0) late_count = days > closed ? days - closed : 0;
    value_per_unit = value_per_day;
    fine_value = static_cast<double>(late_count) * value_per_day;
  } else if (same_text(type, "H")) {
    late_count = hours_late(due_moment, reference_moment);
    value_per_unit = value_per_hour;
    fine_value = static_cast<double>(late_count) * value_per_hour;
  }
}

void send_fine_lookup_ahead(long long document_number, const DateTime& due_moment,
                            const DateTime& reference_moment, const std::string& loan_period_type) {
  Statement data(kFineData, kSendAheadOnly);
  set_fine_data(data, fine_period(due_moment, reference_moment, loan_period_type), document_number,
                due_moment, reference_moment);
  data.send_ahead();
}

}  // namespace tenvo
