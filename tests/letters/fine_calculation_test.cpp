// The fine calculation against a real database: days late with the Saturday and the Sunday-and-holiday
// settings, hours late with their rounding, the fine factor, and the cost of a long late period.
#include "letters/fine_calculation.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/date.h"
#include "data/statement.h"
#include "letters/item_document.h"
#include "support/db_test.h"
#include "support/fake_console.h"

namespace tenvo::test {
namespace {

constexpr long long kDocument = 101;    // type LIV: 0,50 a day, 2,00 an hour
constexpr long long kUntyped = 102;     // a type without a T0001 row
constexpr long long kNoDocument = 999;  // no T0008 row

// 2024: Monday 6 May, Wednesday 8 May, Friday 10 May, Saturday 11 May, Sunday 12 May, Monday 13 May.
DateTime day(int d, int hour = 0, int minute = 0, int second = 0) {
  // Year and month are fixed, so the cases name only a day of May 2024; without a time the moment
  // is midnight.
  return datetime_from_parts(2024, 5, d, hour, minute, second);
}

std::string sql_date(const Date& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

// The fields start at -1, a value no case expects, so a result that calculate_fine left unwritten
// fails the test instead of passing for a zero.
struct Fine {
  long long late_count = -1;
  double fine_value = -1;
  double value_per_unit = -1;
};

Fine fine_of(Database& data, long long document, double factor, const DateTime& due,
             const DateTime& reference, const std::string& type) {
  // The settings are read anew on each call, so a case sees what calendar() has just written.
  Fine fine;
  // As a step does: the day settings, then the item's document with the holidays they ask for.
  const FineDaySettings days = read_fine_day_settings(data);
  const ItemDocument row =
      read_item_document(data, {document, fine_holidays(days, due, reference, type), false});
  calculate_fine(data, days, row, factor, due, reference, type, fine.late_count, fine.fine_value,
                 fine.value_per_unit);
  return fine;
}

class FineCalculationTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // A skip in the base SetUp returns from that function only, so this one has to stop by itself
    // before it uses the database.
    if (IsSkipped()) return;
    db().exec(
        "INSERT INTO T0001 (TidCod, TidValDiaA, TidValHora) VALUES ('LIV', 0.50, 2.00);"
        "INSERT INTO T0008 (DocNro, TidCod) VALUES (101, 'LIV'), (102, 'XYZ');"
        // The suite may hold a holiday date more than once; each row closes a day.
        "ALTER TABLE CPT004 DROP CONSTRAINT cpt004_pkey");
  }

  // Replaces both settings (nullopt: no row) and the holidays.
  void calendar(std::optional<std::string> saturday, std::optional<std::string> sunday,
                const std::vector<DateTime>& holidays = {}) {
    // Both tables are emptied first: nothing carries over from the case before, and a setting
    // passed as nullopt really has no row.
    db().exec("DELETE FROM GST017; DELETE FROM CPT004");
    if (saturday) db().exec("INSERT INTO GST017 VALUES ('MULTASABAD', '" + *saturday + "')");
    if (sunday) db().exec("INSERT INTO GST017 VALUES ('MULTADOFER', '" + *sunday + "')");
    for (const DateTime& holiday : holidays) {
      db().exec("INSERT INTO CPT004 (FerDat) VALUES ('" + sql_date(holiday.date) + "')");
    }
  }
};

TEST_F(FineCalculationTest, DaysLateUnderTheSettings) {
  // The expected count is the calendar days from due to reference, less the closed days, with both
  // end days checked for closing. Friday 10 to Monday 13 is 3 days: Saturday and Sunday closed
  // leave 1, and a holiday on the Friday as well leaves 0.
  static const struct {
    const char* name;
    std::optional<std::string> saturday, sunday;
    // Holidays lower the count only where the Sunday setting is N; with S the same rows change
    // nothing.
    std::vector<DateTime> holidays;
    DateTime due, reference;
    long long expected;
  } cases[] = {
      {"Friday to Monday, both N", "N", "N", {}, day(10), day(13), 1},
      {"Friday to Monday, Saturdays count", "S", "N", {}, day(10), day(13), 2},
      {"Friday to Monday, both S", "S", "S", {day(13)}, day(10), day(13), 3},  // CPT004 not read
      {"no settings rows count as S", std::nullopt, std::nullopt, {day(13)}, day(10), day(13), 3},
      {"blank values count as S", " ", " ", {day(13)}, day(10), day(13), 3},
      {"a small n counts as N", "nao", "n", {}, day(10), day(13), 1},
      {"only the first character counts", "NS", "Sim", {}, day(10), day(13), 2},
      {"holiday on a Wednesday, N", "S", "N", {day(8)}, day(6), day(10), 3},
      {"holiday on a Wednesday, S", "S", "S", {day(8)}, day(6), day(10), 4},
      {"holiday on a Wednesday, Saturday N only", "N", "S", {day(8)}, day(6), day(10), 4},
      {"holiday on a Saturday, both N: once", "N", "N", {day(11)}, day(10), day(13), 1},
      {"holiday on a Saturday, Sundays N: once", "S", "N", {day(11)}, day(10), day(13), 1},
      {"holiday on a Sunday: once", "S", "N", {day(12)}, day(10), day(13), 2},
      {"two rows for one date subtract 2", "S", "N", {day(8), day(8)}, day(6), day(10), 2},
      {"the due day is walked", "N", "N", {day(10)}, day(10), day(13), 0},
      {"the reference day is walked", "S", "N", {day(13)}, day(10), day(13), 1},
      {"due Saturday, reference Monday: no fine", "N", "N", {}, day(11), day(13), 0},
      {"due on the reference day", "N", "N", {}, day(10), day(10), 0},
      {"not yet due", "N", "N", {}, day(13), day(10), 0},
      {"times of day play no part", "S", "S", {}, day(10, 23, 59, 59), day(13, 0, 0, 1), 3},
      {"holidays outside the period", "S", "N", {day(5), day(14)}, day(6), day(10), 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    calendar(c.saturday, c.sunday, c.holidays);
    // Factor 0 leaves the value per day at 0,50, so the fine must be the count times 0,50. The
    // value per day is expected even where no day is late.
    const Fine fine = fine_of(database(), kDocument, 0, c.due, c.reference, "D");
    EXPECT_EQ(fine.late_count, c.expected);
    EXPECT_DOUBLE_EQ(fine.fine_value, c.expected * 0.50);
    EXPECT_DOUBLE_EQ(fine.value_per_unit, 0.50);
  }
}

TEST_F(FineCalculationTest, FineFactorRaisesTheValuePerDayOnly) {
  calendar("S", "S");
  // Monday 6 to Friday 10 is 4 days, or 96 hours. Factor 1,5 gives 0,50 x 1,5 = 0,75 a day and
  // 3,00 in all, while 0, 0,5 and 1 leave the 0,50 as it is. A blank or empty type is charged by
  // the day.
  static const struct {
    double factor;
    const char* type;
    long long late;
    double unit, fine;
  } cases[] = {
      {1.5, "D", 4, 0.75, 3.00},    {1.0, "D", 4, 0.50, 2.00}, {0.0, "D", 4, 0.50, 2.00},
      {0.5, "D", 4, 0.50, 2.00},    {2.0, " ", 4, 1.00, 4.00}, {1.5, "", 4, 0.75, 3.00},
      {1.5, "H", 96, 2.00, 192.00},  // the value per hour is never multiplied
  };
  for (const auto& c : cases) {
    // The brackets tell the blank type from the empty one in a failure message.
    SCOPED_TRACE(std::to_string(c.factor) + " [" + c.type + "]");
    const Fine fine = fine_of(database(), kDocument, c.factor, day(6), day(10), c.type);
    EXPECT_EQ(fine.late_count, c.late);
    EXPECT_DOUBLE_EQ(fine.value_per_unit, c.unit);
    EXPECT_DOUBLE_EQ(fine.fine_value, c.fine);
  }
}

TEST_F(FineCalculationTest, HoursLateRoundedUp) {
  calendar("N", "N", {day(11)});  // neither the settings nor the holidays apply to hours
  // Two roundings follow each other: to hundredths of an hour, then up to a whole hour. 3610
  // seconds are 1.0028, so 1.00 and 1 hour; 3630 seconds are 1.0083, so 1.01 and 2 hours. The
  // first case runs over a closed Saturday and Sunday and still gives all 48 hours.
  static const struct {
    const char* name;
    DateTime due, reference;
    long long expected;
  } cases[] = {
      {"two days as dates", day(10), day(12), 48},
      {"1.0028 hours round to 1.00", day(10, 14), day(10, 15, 0, 10), 1},
      {"1.0083 hours round to 1.01", day(10, 14), day(10, 15, 0, 30), 2},
      {"exactly one hour", day(10, 14), day(10, 15), 1},
      {"one second", day(10, 14), day(10, 14, 0, 1), 0},   // 0.0003 rounds to 0.00
      {"18 seconds", day(10, 14), day(10, 14, 0, 18), 1},  // 0.005 rounds to 0.01
      {"not after the due moment", day(10, 15), day(10, 15), 0},
      {"before the due moment", day(12), day(10), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Fine fine = fine_of(database(), kDocument, 1.5, c.due, c.reference, "H");
    EXPECT_EQ(fine.late_count, c.expected);
    EXPECT_DOUBLE_EQ(fine.value_per_unit, 2.00);
    EXPECT_DOUBLE_EQ(fine.fine_value, c.expected * 2.00);
  }
}

TEST_F(FineCalculationTest, NothingForOtherTypesOrNoDueMoment) {
  calendar("S", "S");
  // The type letter must match in case, unlike the day settings, where a small n works as N. A
  // missing price clears only the two money values: the 4 days from Monday to Friday are still
  // reported.
  static const struct {
    const char* name;
    long long document;
    DateTime due;
    const char* type;
    Fine expected;
  } cases[] = {
      {"lower-case d", kDocument, day(6), "d", {0, 0, 0}},
      {"lower-case h", kDocument, day(6), "h", {0, 0, 0}},
      {"another letter", kDocument, day(6), "X", {0, 0, 0}},
      {"empty due moment, days", kDocument, DateTime{}, "D", {0, 0, 0}},
      {"empty due moment, hours", kDocument, DateTime{}, "H", {0, 0, 0}},
      {"no document row: late count still counted", kNoDocument, day(6), "D", {4, 0, 0}},
      {"a type without a row", kUntyped, day(6), "D", {4, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Fine fine = fine_of(database(), c.document, 2.0, c.due, day(10), c.type);
    EXPECT_EQ(fine.late_count, c.expected.late_count);
    EXPECT_DOUBLE_EQ(fine.fine_value, c.expected.fine_value);
    EXPECT_DOUBLE_EQ(fine.value_per_unit, c.expected.value_per_unit);
  }
}

// The day walk as a plain loop over the period, one day at a time, with the holiday rows in memory.
long long walked_days(const Date& due, const Date& reference, bool saturdays_count, bool sundays_count,
                      const std::multiset<long>& holidays) {
  // The later date goes first. With a reference before the due day the result is negative, the
  // loop never runs and the function returns 0.
  const long days = days_between(reference, due);
  long closed = 0;
  // Both ends are included, so a period of 3 days looks at 4 dates and more days can be closed
  // than the period has; the last line keeps the result from going below zero.
  for (long offset = 0; offset <= days; ++offset) {
    const Date d = add_days(due, offset);
    // Marks a Saturday already closed by its own setting, so that a holiday on it is not
    // subtracted again.
    bool counted = false;
    if (!saturdays_count && weekday(d) == 6) {
      ++closed;
      counted = true;
    }
    // This setting governs Sundays and holidays together. A Sunday closes once, whatever holiday
    // rows it has.
    if (!sundays_count) {
      if (weekday(d) == 0) {
        ++closed;
      } else if (!counted) {
        // The count is 2 for a date entered twice, as each row closes a day. Holidays are keyed by
        // their distance from 1 January 1990, so whoever fills the set must use the same base
        // date.
        closed += static_cast<long>(holidays.count(days_between(d, Date{1990, 1, 1})));
      }
    }
  }
  return days > closed ? days - closed : 0;
}

// A copy 9999 days late costs a fixed handful of statements, with the result of the day-by-day walk:
// holidays on every weekday, on Saturdays and Sundays, and dates entered twice.
TEST_F(FineCalculationTest, LongPeriodMatchesTheDayWalkInFewStatements) {
  const Date due{1997, 2, 14};
  const Date reference = add_days(due, 9999);
  // A fixed seed with a plain remainder gives the same holidays on every run and every standard
  // library, so a failure can be repeated.
  std::mt19937 random(20240510);
  std::multiset<long> holidays;
  std::string values;
  for (int i = 0; i < 800; ++i) {
    // Offsets run from -200 to 10199 around a period of 0 to 9999. The cast comes before the
    // subtraction because the generator's result is unsigned and would wrap below zero.
    const long offset = static_cast<long>(random() % 10400) - 200;  // some fall outside the period
    const Date holiday = add_days(due, offset);
    // Every 25th draw is entered twice, 32 of the 800; the set and the SQL text grow in the same
    // step, so both sides of the comparison hold the same rows.
    const int copies = i % 25 == 0 ? 2 : 1;
    for (int k = 0; k < copies; ++k) {
      holidays.insert(days_between(holiday, Date{1990, 1, 1}));
      values += std::string(values.empty() ? "" : ",") + "('" + sql_date(holiday) + "')";
    }
  }
  static const struct {
    const char* saturday;
    const char* sunday;
  } settings[] = {{"N", "N"}, {"S", "N"}, {"N", "S"}, {"S", "S"}};
  for (const auto& s : settings) {
    SCOPED_TRACE(std::string(s.saturday) + s.sunday);
    calendar(s.saturday, s.sunday);
    db().exec("INSERT INTO CPT004 (FerDat) VALUES " + values);
    // Taken after the calendar is written, so the difference covers the whole of fine_of:
    // settings, holidays, item document and calculation. One query per day would need thousands.
    const long executes_before = database().counters().executes;
    const Fine fine = fine_of(database(), kDocument, 0, at_midnight(due), at_midnight(reference), "D");
    EXPECT_LE(database().counters().executes - executes_before, 4);
    const long long expected =
        walked_days(due, reference, std::string(s.saturday) != "N", std::string(s.sunday) != "N", holidays);
    EXPECT_EQ(fine.late_count, expected);
    EXPECT_DOUBLE_EQ(fine.fine_value, expected * 0.50);
  }
  // Every start weekday and short periods, against the same walk.
  calendar("N", "N");
  db().exec("INSERT INTO CPT004 (FerDat) VALUES " + values);
  for (long start = 0; start < 7; ++start) {
    for (long length = 0; length < 16; ++length) {
      // 37 days are five weeks and two days, so the seven starts fall on seven different weekdays,
      // each among other holidays. The lengths run from the due day itself to 15 days.
      const Date from = add_days(due, start * 37);
      const Date to = add_days(from, length);
      SCOPED_TRACE(sql_date(from) + " to " + sql_date(to));
      const Fine fine = fine_of(database(), kDocument, 0, at_midnight(from), at_midnight(to), "D");
      EXPECT_EQ(fine.late_count, walked_days(from, to, false, false, holidays));
    }
  }
}

// A Yes at one of the lookups: the settings are still read, the walk covers the due day only.
TEST_F(FineCalculationTest, CancelLimitsTheWalkToTheFirstDay) {
  // The whole walk closes Saturday, Sunday and the holiday on Monday, so 3 - 3 = 0. Stopped after
  // Friday, which is open, it closes nothing and all 3 days remain.
  calendar("N", "N", {day(13)});
  static const struct {
    const char* name;
    bool yes;
    long long expected;
  } cases[] = {{"Yes: Friday only is walked", true, 3}, {"No: the whole walk", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeConsole fake;
    // Escape arrives at the first key poll, and the answer decides whether the walk goes on.
    fake.escape_at_poll(1);
    fake.answer(c.yes);
    // Declared after the fake, so it is destroyed first and the console it guards outlives it.
    ConsoleGuard guard(fake);
    const Fine fine = fine_of(database(), kDocument, 0, day(10), day(13), "D");
    EXPECT_EQ(fine.late_count, c.expected);
    // The question comes exactly once: after a No the walk finishes without asking again.
    EXPECT_EQ(fake.questions, std::vector<std::string>{"Cancelar o programa? (S/N)"});
  }
}

}  // namespace
}  // namespace tenvo::test
