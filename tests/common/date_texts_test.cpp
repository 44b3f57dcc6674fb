// The date texts (stamp, date text, short date text), their reading back, the month names and the day
// bounds built from a date.
#include "common/date_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "common/date.h"
#include "common/day_bounds.h"
#include "common/text.h"

namespace tenvo {
namespace {

// The year is filled to four digits, so 945 gives 0945, and the short text keeps its last two, 45.
// The empty date has zeros in the first two forms but blanks between the slashes in the short one,
// so a test for emptiness on the text depends on the form.
TEST(DateTexts, StampTextAndShortText) {
  static const struct {
    Date date;
    const char* stamp;
    const char* text;
    const char* short_text;
  } cases[] = {
      {{2024, 3, 5}, "20240305", "05/03/2024", "05/03/24"},
      {{1985, 12, 31}, "19851231", "31/12/1985", "31/12/85"},
      {{2000, 1, 1}, "20000101", "01/01/2000", "01/01/00"},
      {{2009, 10, 9}, "20091009", "09/10/2009", "09/10/09"},
      {{945, 6, 7}, "09450607", "07/06/0945", "07/06/45"},
      {{}, "00000000", "00/00/0000", "  /  /  "},
      {{2024, 0, 5}, "00000000", "00/00/0000", "  /  /  "},  // a zero part is the empty date
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stamp);
    // The old content shows that the functions replace the string instead of appending to it.
    std::string stamp = "junk";
    std::string text = "junk";
    format_date_stamp(c.date, stamp);
    format_date_text(c.date, text);
    EXPECT_EQ(stamp, c.stamp);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(short_date_text(c.date), c.short_text);
  }
}

TEST(DateTexts, DatetimeGivesTheTextOfItsDay) {
  std::string text;
  format_date_text(DateTime{{2024, 3, 5}, 14, 30, 0}, text);
  EXPECT_EQ(text, "05/03/2024");
  format_date_text(DateTime{}, text);
  EXPECT_EQ(text, "00/00/0000");
}

// The pieces sit at fixed positions: day at 0, month at 3, year at 6, counted from zero. In
// "5/3/2024" the month piece is therefore "/2", which reads 0 and empties the date. Text after the
// tenth character is ignored, and a two-digit year goes through the window, 85 becoming 1985.
TEST(DateTexts, ReadingADateText) {
  static const struct {
    const char* text;
    Date expected;
  } cases[] = {
      {"05/03/2024", {2024, 3, 5}},
      {"00/00/0000", {}},
      {"31/02/2024", {}},
      {"29/02/2024", {2024, 2, 29}},
      {"05/03/85  ", {1985, 3, 5}},
      {"05/03/24  ", {2024, 3, 5}},
      {"05/03/00  ", {}},
      {"5/3/2024", {}},              // only the zero-filled form: month reads 0
      {" 5/ 3/2024", {2024, 3, 5}},  // leading blanks of a piece are skipped
      {"05/03/2024 14:30", {2024, 3, 5}},
      {"          ", {}},
      {"", {}},
      {"05/03", {}},
      {"ab/cd/efgh", {}},
      {"05/03/-024", {}},  // no sign: a piece starting with "-" reads 0
      {"05/13/2024", {}},
      {"32/01/2024", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    // The filled start value makes the rows with an empty result fail if the parser leaves its
    // output untouched.
    Date got{1, 1, 1};
    parse_date_text(c.text, got);
    EXPECT_EQ(got.empty(), c.expected.empty());
    EXPECT_TRUE(got == c.expected) << got.year << "-" << got.month << "-" << got.day;
  }
}

// The dates include both ends of the two-digit window and the empty date, whose text of zeros has
// to come back as empty.
TEST(DateTexts, TextsReadBackAsTheirDate) {
  const Date dates[] = {{2024, 3, 5}, {1940, 1, 1}, {2039, 12, 31}, {1999, 2, 28}, {}};
  for (const Date& date : dates) {
    std::string text;
    format_date_text(date, text);
    SCOPED_TRACE(text);
    Date back;
    parse_date_text(text, back);
    EXPECT_TRUE(back == date);
  }
}

// The width is nine characters, not bytes: "Março" with its four blanks takes ten bytes, because
// the cedilla letter needs two. The empty date gives nine blanks, so a column built from the name
// keeps its width.
TEST(MonthName, NineCharactersPadded) {
  static const struct {
    int month;
    const char* name;
  } cases[] = {
      {1, "Janeiro  "}, {2, "Fevereiro"},  {3, "Março    "},  {4, "Abril    "},
      {5, "Maio     "}, {6, "Junho    "},  {7, "Julho    "},  {8, "Agosto   "},
      {9, "Setembro "}, {10, "Outubro  "}, {11, "Novembro "}, {12, "Dezembro "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.month);
    const std::string name = month_name(Date{2024, c.month, 15}, "por");
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(char_length(name), 9u);
  }
  // Any day of March, and the language argument may be left out.
  EXPECT_EQ(month_name(Date{2023, 3, 1}), "Março    ");
  EXPECT_EQ(month_name(Date{2023, 3, 31}), "Março    ");
  EXPECT_EQ(month_name(Date{}), std::string(9, ' '));
}

// The day starts at 00:00:01, one second after what at_midnight gives, and a closing minute ends
// at second 59, so 8:15 becomes 08:15:59. An empty date or datetime stays empty whatever hour and
// minute are passed.
TEST(DayBounds, CalendarDayStartAndGivenMinute) {
  const Date day{2024, 3, 5};
  const DateTime moment{{2024, 3, 5}, 14, 30, 0};

  Date calendar_day{1, 1, 1};
  extract_calendar_day(moment, calendar_day);
  EXPECT_TRUE(calendar_day == day);
  extract_calendar_day(DateTime{}, calendar_day);
  EXPECT_TRUE(calendar_day.empty());

  // Each call starts from a filled result, to show the empty case overwrites it.
  const auto day_at = [](const auto& value, int hour, int minute) {
    DateTime result{{2024, 1, 1}, 1, 1, 1};
    make_end_of_minute(value, hour, minute, result);
    return result;
  };
  const auto start_of = [](const auto& value) {
    DateTime result{{2024, 1, 1}, 1, 1, 1};
    make_start_of_day(value, result);
    return result;
  };
  // The calls run while the table is filled, so the loop only compares, and the name tells which
  // call a failing row came from.
  const struct {
    const char* name;
    DateTime got;
    DateTime expected;
  } cases[] = {
      {"make_end_of_minute date 23:59", day_at(day, 23, 59), {{2024, 3, 5}, 23, 59, 59}},
      {"make_end_of_minute date 8:15", day_at(day, 8, 15), {{2024, 3, 5}, 8, 15, 59}},
      {"make_start_of_day date", start_of(day), {{2024, 3, 5}, 0, 0, 1}},
      {"make_start_of_day datetime", start_of(moment), {{2024, 3, 5}, 0, 0, 1}},
      {"make_end_of_minute empty date", day_at(Date{}, 23, 59), {}},
      {"make_start_of_day empty date", start_of(Date{}), {}},
      {"make_start_of_day empty datetime", start_of(DateTime{}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got.empty(), c.expected.empty());
    EXPECT_TRUE(c.got == c.expected) << c.got.hour << ":" << c.got.minute << ":" << c.got.second;
  }
}

// The time of day plays no part: 22:00 to 08:00 is ten hours but counts as 1 day, while 00:00:01
// to 23:59:59 of one day counts as 0. The result is first minus second, negative when the first is
// earlier, and 0 when a moment is empty.
TEST(DaysBetweenMoments, CalendarDaysOnlyCappedAbove) {
  static const struct {
    const char* name;
    DateTime first, second;
    long days;
  } cases[] = {
      {"empty moments", {}, {{2024, 3, 5}, 0, 0, 0}, 0},
      {"five days", {{2024, 3, 10}, 8, 0, 0}, {{2024, 3, 5}, 22, 0, 0}, 5},
      {"swapped", {{2024, 3, 5}, 22, 0, 0}, {{2024, 3, 10}, 8, 0, 0}, -5},
      {"same day", {{2024, 3, 5}, 23, 59, 59}, {{2024, 3, 5}, 0, 0, 1}, 0},
      {"22:00 to 08:00 next day", {{2024, 3, 6}, 8, 0, 0}, {{2024, 3, 5}, 22, 0, 0}, 1},
      {"over a leap day", {{2024, 3, 1}, 0, 0, 0}, {{2024, 2, 28}, 0, 0, 0}, 2},
      // The calendar day goes through the two-digit window (year 1 is 2001), and dates end with 9999, so
      // the largest difference stays below the cap of 9999999.
      {"widest range", {{9999, 12, 31}, 0, 0, 0}, {{100, 1, 1}, 0, 0, 0}, 3615899},
      {"no lower bound", {{100, 1, 1}, 0, 0, 0}, {{9999, 12, 31}, 0, 0, 0}, -3615899},
      {"two-digit year of a moment", {{24, 3, 10}, 0, 0, 0}, {{2024, 3, 5}, 0, 0, 0}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No row expects 42, so a call that leaves the output unset fails.
    long days = 42;
    count_calendar_days(c.first, c.second, days);
    EXPECT_EQ(days, c.days);
  }
}

}  // namespace
}  // namespace tenvo
