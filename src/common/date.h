// Dates and datetimes of the program: the value types, day arithmetic and dates from their parts. A
// zero year, month or day is the empty value; it compares equal to every other empty value.
#pragma once

namespace tenvo {

// A calendar day, or the empty date (all parts 0).
struct Date {
  int year = 0;
  int month = 0;
  int day = 0;

  bool empty() const { return year == 0 || month == 0 || day == 0; }
  friend bool operator==(const Date& a, const Date& b) {
    return (a.empty() && b.empty()) || (a.year == b.year && a.month == b.month && a.day == b.day);
  }
};

// A calendar day and a time of day to the second, or the empty datetime (empty date).
struct DateTime {
  Date date;
  int hour = 0;
  int minute = 0;
  int second = 0;

  bool empty() const { return date.empty(); }
  friend bool operator==(const DateTime& a, const DateTime& b) {
    return (a.empty() && b.empty()) ||
           (a.date == b.date && a.hour == b.hour && a.minute == b.minute && a.second == b.second);
  }
};

// Day arithmetic on non-empty dates (empty stays empty).
Date add_days(const Date& date, long days);
// Whole days from b to a (a - b); 0 when either is empty.
long days_between(const Date& a, const Date& b);
// Seconds from b to a (a - b); 0 when either is empty.
long long seconds_between(const DateTime& a, const DateTime& b);
// 0 = Sunday ... 6 = Saturday; -1 for the empty date.
int weekday(const Date& date);
bool is_leap_year(int year);
// The datetime at 00:00:00 of a date.
DateTime at_midnight(const Date& date);
// a < b, by calendar day and time; the empty value sorts first.
bool before(const DateTime& a, const DateTime& b);

// A date from its parts; years 1-99 fall in 1940-2039; a zero part or a day not in the calendar is empty.
Date date_from_parts(int year, int month, int day);
// A datetime from its parts, with the same year window; empty for a zero or impossible date.
DateTime datetime_from_parts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

}  // namespace tenvo
