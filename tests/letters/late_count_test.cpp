// The late count without a database: the weekend days a period closes, the days late left, and the
// hours late of a copy lent by the hour.
#include "letters/late_count.h"

#include <gtest/gtest.h>

namespace tenvo {
namespace {

TEST(LateCountTest, WeekendDaysOfAPeriod) {
  // 2024-03-02 is a Saturday.
  static const struct {
    Date first;
    Date last;
    bool saturdays_count;
    bool sundays_count;
    long closed;
  } cases[] = {
      {{2024, 3, 1}, {2024, 3, 1}, false, false, 0},    // a Friday alone
      {{2024, 3, 2}, {2024, 3, 2}, false, false, 1},    // a Saturday alone
      {{2024, 3, 2}, {2024, 3, 2}, true, false, 0},     // ... that counts
      {{2024, 3, 3}, {2024, 3, 3}, true, false, 1},     // a Sunday alone
      {{2024, 3, 1}, {2024, 3, 4}, false, false, 2},    // Friday to Monday
      {{2024, 3, 1}, {2024, 3, 4}, false, true, 1},     // Sundays count
      {{2024, 3, 1}, {2024, 3, 4}, true, true, 0},      // both count
      {{2024, 2, 26}, {2024, 3, 24}, false, false, 8},  // four whole weeks
      {{2024, 2, 26}, {2024, 3, 23}, false, false, 7},  // a day short of them
      {{2024, 2, 28}, {2024, 3, 1}, false, false, 0},   // over the leap day
      {{2024, 3, 4}, {2024, 3, 1}, false, false, 0},    // last before first
      {{}, {2024, 3, 1}, false, false, 0},              // empty first day
      {{2024, 3, 1}, {}, false, false, 0},              // empty last day
  };
  for (const auto& c : cases) {
    EXPECT_EQ(weekend_days(c.first, c.last, c.saturdays_count, c.sundays_count), c.closed)
        << c.first.year << "-" << c.first.month << "-" << c.first.day << " to " << c.last.year << "-"
        << c.last.month << "-" << c.last.day << " saturdays " << c.saturdays_count << " sundays "
        << c.sundays_count;
  }
}

TEST(LateCountTest, DaysLateNeverBelowZero) {
  static const struct {
    long calendar_days;
    long closed_days;
    long long late;
  } cases[] = {{0, 0, 0}, {-3, 0, 0}, {5, 2, 3}, {2, 2, 0}, {2, 3, 0}, {9999999, 0, 9999999}};
  for (const auto& c : cases) {
    EXPECT_EQ(days_late(c.calendar_days, c.closed_days), c.late) << c.calendar_days << " " << c.closed_days;
  }
}

TEST(LateCountTest, HoursLateRoundToHundredthsThenUp) {
  static const struct {
    DateTime due;
    DateTime reference;
    long long hours;
  } cases[] = {
      {{{2024, 3, 5}, 8, 0, 0}, {{2024, 3, 5}, 8, 0, 0}, 0},      // not late
      {{{2024, 3, 5}, 9, 0, 0}, {{2024, 3, 5}, 8, 0, 0}, 0},      // due later
      {{{2024, 3, 5}, 8, 0, 0}, {{2024, 3, 5}, 9, 0, 0}, 1},      // one whole hour
      {{{2024, 3, 5}, 8, 0, 0}, {{2024, 3, 5}, 9, 0, 17}, 1},     // 1.0047 h rounds to 1.00
      {{{2024, 3, 5}, 8, 0, 0}, {{2024, 3, 5}, 9, 0, 18}, 2},     // 1.005 h rounds up to 1.01
      {{{2024, 3, 5}, 8, 0, 0}, {{2024, 3, 5}, 8, 0, 1}, 0},      // a second rounds to 0.00
      {{{2024, 3, 5}, 8, 0, 0}, {{2024, 3, 5}, 8, 0, 18}, 1},     // 0.005 h rounds to 0.01
      {{{2024, 3, 4}, 23, 30, 0}, {{2024, 3, 5}, 0, 30, 0}, 1},   // over midnight
      {{{2024, 2, 28}, 12, 0, 0}, {{2024, 3, 1}, 12, 0, 0}, 48},  // over the leap day
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hours_late(c.due, c.reference), c.hours)
        << c.due.hour << ":" << c.due.minute << ":" << c.due.second << " to " << c.reference.hour << ":"
        << c.reference.minute << ":" << c.reference.second;
  }
}

}  // namespace
}  // namespace tenvo
