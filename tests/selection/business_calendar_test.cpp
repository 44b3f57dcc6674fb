// The business calendar against a real holiday table: the day flags' texts, the walk past closed days
// with each kind of day open or closed, holidays on weekends, and a cancel during the walk.
#include "selection/business_calendar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/date.h"
#include "data/conversions.h"
#include "data/statement.h"
#include "support/db_test.h"
#include "support/fake_console.h"

namespace tenvo {
namespace {

// Runs the walk past closed days on holiday rows that the tests insert into CPT004, and checks the
// day flags on plain strings. The walk changes two dates in place: both go in as the same day, and
// an uncancelled walk leaves end on the first open day and start one day after it. Dates are
// compared as text, so a failure prints them readably.
std::string show(const Date& d) {
  return date_parameter_text(d);
}

class BusinessCalendarTest : public test::DbTest {
 protected:
  // Adds to the rows already there; a caller that needs just its own holidays clears the table
  // first.
  void holidays(const std::vector<Date>& days) {
    for (const Date& day : days) db().exec("INSERT INTO CPT004 (FerDat) VALUES ('" + show(day) + "')");
  }
};

TEST(DayFlagTest, OnlyNClosesItsKindOfDay) {
  // Blanks after the N do not matter but its case does, and an empty or blank flag leaves the day
  // open.
  static const struct {
    const char* flag;
    bool open;
  } cases[] = {{"N", false}, {"N  ", false}, {"n", true}, {"S", true}, {" ", true}, {"", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(open_by_day_flag(c.flag), c.open) << "flag '" << c.flag << "'";
  }
}

// May 2024: Thursday 9, Friday 10, Saturday 11, Sunday 12, Monday 13, Tuesday 14, Wednesday 15.
TEST_F(BusinessCalendarTest, WalksPastTheClosedDays) {
  // An empty OpenDays closes Saturdays, Sundays and holidays. With holidays on the 9th and 10th,
  // end moves 9, 10, 11, 12, 13 and start finishes on the 14th.
  static const struct {
    const char* label;
    Date day;
    std::vector<Date> holidays;
    OpenDays open;
    Date expected;
  } cases[] = {
      {"a Friday is open", {2024, 5, 10}, {}, {}, {2024, 5, 10}},
      {"run on Friday: Saturday -> Monday", {2024, 5, 11}, {}, {}, {2024, 5, 13}},
      {"Saturday, Monday a holiday -> Tuesday", {2024, 5, 11}, {{2024, 5, 13}}, {}, {2024, 5, 14}},
      {"Saturday open: the Saturday", {2024, 5, 11}, {}, {.saturday = true}, {2024, 5, 11}},
      {"Sunday open: the Sunday", {2024, 5, 11}, {}, {.sunday = true}, {2024, 5, 12}},
      {"holidays open: a holiday Wednesday is open",
       {2024, 5, 15},
       {{2024, 5, 15}},
       {.holidays = true},
       {2024, 5, 15}},
      {"a holiday on a Sunday counts once", {2024, 5, 12}, {{2024, 5, 12}}, {}, {2024, 5, 13}},
      {"Thursday and Friday holidays -> Monday",
       {2024, 5, 9},
       {{2024, 5, 9}, {2024, 5, 10}},
       {},
       {2024, 5, 13}},
      {"holiday on Saturday, Sunday open", {2024, 5, 11}, {{2024, 5, 11}}, {.sunday = true}, {2024, 5, 12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share one database, and a holiday left from an earlier case would push the next
    // result further.
    db().exec("DELETE FROM CPT004");
    holidays(c.holidays);
    Date start = c.day;
    Date end = c.day;
    // Read right before the call, so that the difference counts the walk's own statements and
    // nothing from the setup.
    const long executes = database().counters().executes;
    skip_closed_days(database(), start, end, c.open);
    EXPECT_EQ(show(end), show(c.expected));
    EXPECT_EQ(show(start), show(add_days(end, 1)));  // walked one day past the result
    if (c.open.holidays) {
      EXPECT_EQ(database().counters().executes, executes);  // CPT004 not read
    }
  }
}

TEST_F(BusinessCalendarTest, YesAfterAHolidayStopsWithWhatWasCounted) {
  // Friday is a holiday too, so the result tells a stopped walk from a finished one, which would
  // reach Monday the 13th.
  holidays({{2024, 5, 9}, {2024, 5, 10}});
  FakeConsole fake;
  fake.escape_at_poll(1);  // the poll after Thursday's holiday
  fake.answer(true);
  ConsoleGuard guard(fake);
  Date start{2024, 5, 9};
  Date end{2024, 5, 9};
  skip_closed_days(database(), start, end, OpenDays{});
  EXPECT_EQ(fake.questions, std::vector<std::string>{"Cancelar o programa? (S/N)"});
  // The step past Thursday was already made when the Yes came, so end stands on Friday, itself
  // closed. Both dates are equal here, without the one-day gap of a finished walk.
  EXPECT_EQ(show(end), "2024-05-10");
  EXPECT_EQ(show(start), "2024-05-10");
}

}  // namespace
}  // namespace tenvo
