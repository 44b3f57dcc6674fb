// Calendar arithmetic and the dates and datetimes built from their parts.
#include "common/date.h"

#include <gtest/gtest.h>

#include <string>

namespace tenvo {
namespace {

// Every empty date shows as the same word, whatever parts it still carries, so the texts agree
// wherever operator== does.
std::string show(const Date& d) {
  return d.empty() ? "empty"
                   : std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
}

// Years 1 to 39 move to 2001..2039 and 40 to 99 to 1940..1999, while 100 and above stay as given,
// hence the rows 39 and 40, 99 and 100. A zero or negative part, or a day its month lacks, gives
// the empty date; nothing rolls over, so 31 April does not become 1 May.
TEST(DateFromParts, WindowZeroPartsAndImpossibleDays) {
  static const struct {
    int year, month, day;
    Date expected;
  } cases[] = {
      {2024, 3, 5, {2024, 3, 5}},
      {2023, 2, 29, {}},  // not a leap year
      {2024, 2, 29, {2024, 2, 29}},
      {1900, 2, 29, {}},  // century, not a leap year
      {2000, 2, 29, {2000, 2, 29}},
      {39, 1, 1, {2039, 1, 1}},
      {40, 1, 1, {1940, 1, 1}},
      {99, 12, 31, {1999, 12, 31}},
      {1, 6, 1, {2001, 6, 1}},
      {85, 3, 5, {1985, 3, 5}},
      {100, 1, 1, {100, 1, 1}},
      {0, 1, 1, {}},
      {2024, 0, 1, {}},
      {2024, 1, 0, {}},
      {2024, 4, 31, {}},
      {2024, 13, 1, {}},
      {2024, 12, 32, {}},
      {2024, -1, 1, {}},
      {2024, 1, -1, {}},
      {-5, 1, 1, {}},
      {10000, 1, 1, {}},  // the date texts hold four year digits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "/" + std::to_string(c.month) + "/" + std::to_string(c.day));
    const Date got = date_from_parts(c.year, c.month, c.day);
    EXPECT_EQ(show(got), show(c.expected));
    EXPECT_EQ(got.empty(), c.expected.empty());
  }
}

// One part out of range empties the whole value: hours run from 0 to 23, minutes and seconds from
// 0 to 59. There is no carry, so 24:00:00 on 5 March is empty, not midnight of 6 March.
TEST(DatetimeFromParts, SameWindowAndTimeOfDay) {
  static const struct {
    int year, month, day, hour, minute, second;
    bool empty;
    DateTime expected;
  } cases[] = {
      {2024, 3, 5, 14, 30, 0, false, {{2024, 3, 5}, 14, 30, 0}},
      {24, 3, 5, 23, 59, 59, false, {{2024, 3, 5}, 23, 59, 59}},
      {85, 3, 5, 0, 0, 1, false, {{1985, 3, 5}, 0, 0, 1}},
      {0, 3, 5, 1, 2, 3, true, {}},
      {2024, 0, 5, 1, 2, 3, true, {}},
      {2024, 3, 0, 1, 2, 3, true, {}},
      {2024, 13, 5, 0, 0, 0, true, {}},
      {2024, 3, 32, 0, 0, 0, true, {}},
      {2024, 2, 30, 0, 0, 0, true, {}},  // beyond the end of its month
      {2023, 2, 29, 0, 0, 0, true, {}},
      {2024, 3, 5, 24, 0, 0, true, {}},
      {2024, 3, 5, 0, 60, 0, true, {}},
      {2024, 3, 5, 0, 0, 60, true, {}},
      {2024, 3, 5, -1, 0, 0, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "/" + std::to_string(c.month) + "/" + std::to_string(c.day) + " " +
                 std::to_string(c.hour) + ":" + std::to_string(c.minute) + ":" + std::to_string(c.second));
    const DateTime got = datetime_from_parts(c.year, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(got.empty(), c.empty);
    EXPECT_TRUE(got == c.expected);
    if (!c.empty) {
      EXPECT_EQ(got.hour, c.expected.hour);
      EXPECT_EQ(got.second, c.expected.second);
    }
  }
  // The time parts may be omitted.
  EXPECT_TRUE(datetime_from_parts(2024, 3, 5) == (DateTime{{2024, 3, 5}, 0, 0, 0}));
}

// A single zero part makes a date empty, and two empties are equal even when no part agrees, as in
// the first check. A datetime is empty through its date alone, so 10:00:00 in year 0 equals the
// default value.
TEST(EmptyValues, CompareEqualWhateverTheirOtherParts) {
  EXPECT_TRUE((Date{0, 3, 5}) == (Date{2024, 0, 0}));
  EXPECT_TRUE((Date{}) == (Date{0, 0, 7}));
  EXPECT_FALSE((Date{}) == (Date{2024, 3, 5}));
  EXPECT_TRUE((DateTime{{0, 1, 1}, 10, 0, 0}) == DateTime{});
  EXPECT_FALSE((DateTime{{2024, 3, 5}, 10, 0, 0}) == (DateTime{{2024, 3, 5}, 10, 0, 1}));
}

// The step of 36524 days spans the two-digit-year window from end to end: 1940 to 2039 are 100
// years with 25 leap days, 36525 days, and the last lies 36524 after the first.
TEST(DayArithmetic, AddDaysAndDaysBetween) {
  static const struct {
    Date from;
    long days;
    Date expected;
  } cases[] = {
      {{2024, 3, 5}, 0, {2024, 3, 5}},       {{2024, 2, 28}, 1, {2024, 2, 29}},
      {{2023, 2, 28}, 1, {2023, 3, 1}},      {{2024, 12, 31}, 1, {2025, 1, 1}},
      {{2025, 1, 1}, -1, {2024, 12, 31}},    {{2024, 3, 1}, -1, {2024, 2, 29}},
      {{1970, 1, 1}, -1, {1969, 12, 31}},    {{2000, 1, 1}, 366, {2001, 1, 1}},
      {{1940, 1, 1}, 36524, {2039, 12, 31}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(show(c.from) + " + " + std::to_string(c.days));
    const Date got = add_days(c.from, c.days);
    EXPECT_EQ(got.year, c.expected.year);
    EXPECT_EQ(got.month, c.expected.month);
    EXPECT_EQ(got.day, c.expected.day);
    // The later date goes first, so this undoes add_days, for negative steps too.
    EXPECT_EQ(days_between(got, c.from), c.days);
  }
  // Addition leaves an empty date empty. A difference with an empty side is 0, so 0 alone does not
  // prove that both dates are the same day.
  EXPECT_TRUE(add_days(Date{}, 5).empty());
  EXPECT_EQ(days_between(Date{}, Date{2024, 3, 5}), 0);
  EXPECT_EQ(days_between(Date{2024, 3, 5}, Date{}), 0);
  EXPECT_EQ(days_between(Date{2024, 3, 10}, Date{2024, 3, 5}), 5);
  EXPECT_EQ(days_between(Date{2024, 3, 5}, Date{2024, 3, 10}), -5);
}

// The result is the first moment minus the second: 2 hours up to midnight and 8 after it make
// 36000 seconds, negative when swapped. An empty side gives 0.
TEST(DayArithmetic, SecondsBetween) {
  const DateTime a{{2024, 3, 6}, 8, 0, 0};
  const DateTime b{{2024, 3, 5}, 22, 0, 0};
  EXPECT_EQ(seconds_between(a, b), 10 * 3600);
  EXPECT_EQ(seconds_between(b, a), -10 * 3600);
  EXPECT_EQ(seconds_between(a, a), 0);
  EXPECT_EQ(seconds_between(DateTime{{2024, 3, 5}, 0, 0, 1}, at_midnight(Date{2024, 3, 5})), 1);
  EXPECT_EQ(seconds_between(a, DateTime{}), 0);
  EXPECT_EQ(seconds_between(DateTime{}, a), 0);
}

// 0 is Sunday and 6 is Saturday, so 1 January 1970, a Thursday, gives 4. The empty date gives -1,
// which must not be used as an index.
TEST(DayArithmetic, WeekdaysAndLeapYears) {
  static const struct {
    Date date;
    int weekday;
  } cases[] = {
      {{1970, 1, 1}, 4}, {{2024, 3, 5}, 2}, {{2024, 3, 10}, 0}, {{2024, 3, 9}, 6},
      {{2000, 1, 1}, 6}, {{1940, 1, 1}, 1}, {{1900, 3, 1}, 4},  {{2039, 12, 31}, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(show(c.date));
    EXPECT_EQ(weekday(c.date), c.weekday);
  }
  EXPECT_EQ(weekday(Date{}), -1);

  static const struct {
    int year;
    bool leap;
  } years[] = {{2024, true}, {2023, false}, {2000, true}, {1900, false}, {2100, false}, {1600, true}};
  for (const auto& y : years) {
    SCOPED_TRACE(y.year);
    EXPECT_EQ(is_leap_year(y.year), y.leap);
  }
}

TEST(DayArithmetic, MidnightAndOrder) {
  const DateTime midnight = at_midnight(Date{2024, 3, 5});
  EXPECT_TRUE(midnight == (DateTime{{2024, 3, 5}, 0, 0, 0}));
  EXPECT_TRUE(at_midnight(Date{}).empty());

  // The order is strict: equal values, two empty ones included, are not before each other, which
  // std::sort requires of a comparator.
  static const struct {
    DateTime a, b;
    bool a_before_b;
  } cases[] = {
      {{{2024, 3, 5}, 0, 0, 0}, {{2024, 3, 5}, 0, 0, 1}, true},
      {{{2024, 3, 5}, 0, 0, 1}, {{2024, 3, 5}, 0, 0, 0}, false},
      {{{2024, 3, 5}, 23, 59, 59}, {{2024, 3, 6}, 0, 0, 0}, true},
      {{{2023, 12, 31}, 0, 0, 0}, {{2024, 1, 1}, 0, 0, 0}, true},
      {{{2024, 2, 1}, 0, 0, 0}, {{2024, 1, 31}, 0, 0, 0}, false},
      {{{2024, 3, 5}, 10, 0, 0}, {{2024, 3, 5}, 10, 0, 0}, false},
      {{}, {{1900, 1, 1}, 0, 0, 0}, true},  // the empty value sorts first
      {{{1900, 1, 1}, 0, 0, 0}, {}, false},
      {{}, {}, false},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("case " + std::to_string(index++));
    EXPECT_EQ(before(c.a, c.b), c.a_before_b);
  }
}

}  // namespace
}  // namespace tenvo
