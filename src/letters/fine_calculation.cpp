#include "letters/fine_calculation.h"

#include "common/text.h"
#include "data/schema.h"
#include "data/statement.h"

namespace tenvo {

namespace {

const StatementDef kDocument{
    "PABP055",
    "pabp055_document",
    "SELECT T1.TidCod, T1.DocNro, T1.DocCodAssu, T2.TidValDiaA, T2.TidValHora FROM (T0008 "
    "T1 LEFT JOIN T0001 T2 ON T2.TidCod = T1.TidCod) WHERE T1.DocNro = ? ORDER BY T1.DocNro",
    0,
    {text_binding(schema::kTidCod), integer_binding(6), text_binding(schema::kDocCodAssu), float_binding(),
     float_binding()},
    {integer_binding(6)}};

const StatementDef kSaturdaySetting{
    "PABP055",
    "pabp055_saturday",
    "SELECT CfgCod, CfgValCont FROM GST017 WHERE CfgCod = 'MULTASABAD' ORDER BY CfgCod",
    0,
    {text_binding(schema::kCfgCod), text_binding(schema::kCfgValCont)},
    {}};

const StatementDef kHolidaySetting{
    "PABP055",
    "pabp055_holiday",
    "SELECT CfgCod, CfgValCont FROM GST017 WHERE CfgCod = 'MULTADOFER' ORDER BY CfgCod",
    0,
    {text_binding(schema::kCfgCod), text_binding(schema::kCfgValCont)},
    {}};

// The holiday rows of a period that are not already closed as a Sunday or, when the last parameter is
// 6, as a Saturday (ISO weekdays: Monday 1 ... Sunday 7). Every row counts, so a date entered twice
// closes two days, as a count per day would.
const StatementDef kHolidays{"PABP055",
                             "pabp055_holidays",
                             "SELECT COUNT(*) FROM CPT004 WHERE FerDat >= ? AND FerDat <= ? "
                             "AND EXTRACT(ISODOW FROM FerDat) < ?",
                             0,
                             {integer_binding()},
                             {date_binding(), date_binding(), small_int_binding()}};

// "S" unless the setting's value starts with "n" or "N"; "S" as well when the key is missing.
std::string day_setting(const StatementDef& def, CancelFlag& cancel) {
  std::string setting = "S";
  Statement st(def);
  first_row(st, cancel, [&] { setting = upper_latin(cut(st.text(2), 1)); });
  return setting;
}

// Days of the closed range [first, last] that fall on a weekday (0 Sunday ... 6 Saturday).
long weekdays_in(const Date& first, long day_count, int day_of_week) {
  const long offset = (day_of_week - weekday(first) + 7) % 7;
  if (offset >= day_count) return 0;
  return (day_count - offset - 1) / 7 + 1;
}

// Days from first to last, both included, that do not count as days late: Saturdays when
// saturdays_count is false; Sundays and holidays on other days when sundays_count is false. A holiday
// on a Saturday that is already closed as a Saturday closes it once.
long closed_days(const Date& first, const Date& last, bool saturdays_count, bool sundays_count,
                 CancelFlag& cancel) {
  const long day_count = days_between(last, first) + 1;
  if (first.empty() || last.empty() || day_count <= 0) return 0;
  long closed = 0;
  if (!saturdays_count) closed += weekdays_in(first, day_count, 6);
  if (!sundays_count) {
    closed += weekdays_in(first, day_count, 0);
    Statement holidays(kHolidays);
    holidays.set(1, first);
    holidays.set(2, last);
    holidays.set(3, saturdays_count ? 7LL : 6LL);
    first_row(holidays, cancel, [&] { closed += static_cast<long>(holidays.integer(1)); });
  }
  return closed;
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

void pabp055(long long document_number, double fine_factor, const DateTime& due_moment,
             const DateTime& reference_moment, const std::string& loan_period_type, long long& late_count,
             double& fine_value, double& value_per_unit) {
  late_count = 0;
  value_per_unit = 0;
  fine_value = 0;
  CancelFlag cancel;

  double value_per_day = 0;
  double value_per_hour = 0;
  {
    Statement document(kDocument);
    document.set(1, document_number);
    first_row(document, cancel, [&] {
      value_per_day = document.number(4);
      value_per_hour = document.number(5);
    });
  }
  if (fine_factor > 1) value_per_day *= fine_factor;

  if (due_moment.empty()) return;

  const bool saturdays_count = day_setting(kSaturdaySetting, cancel) != "N";
  const bool sundays_count = day_setting(kHolidaySetting, cancel) != "N";

  const std::string type = is_blank(loan_period_type) ? std::string("D") : loan_period_type;
  if (same_text(type, "D")) {
    long days = 0;
    pgsp167(reference_moment, due_moment, days);
    // A copy not late at all stays at 0 whatever is closed, so its period needs no look at the calendar.
    if (days > 0) {
      const Date due_day = due_moment.date;
      // After a Yes to the cancel prompt the walk over the period covers its first day only.
      const Date last_day = cancel.set ? due_day : reference_moment.date;
      const long closed = closed_days(due_day, last_day, saturdays_count, sundays_count, cancel);
      late_count = days > closed ? days - closed : 0;
    }
    value_per_unit = value_per_day;
    fine_value = static_cast<double>(late_count) * value_per_day;
  } else if (same_text(type, "H")) {
    late_count = hours_late(due_moment, reference_moment);
    value_per_unit = value_per_hour;
    fine_value = static_cast<double>(late_count) * value_per_hour;
  }
}

}  // namespace tenvo
