// Dates and datetimes of the program, and the date texts that go into run-log keys, work records and
// letters. A zero year, month or day is the empty value; it compares equal to every other empty value.
// Suite procedures carried here: PGSP075 format_date_stamp, PGSP070 format_date_text,
//   PGSP069 parse_date_text, PGSP168 extract_calendar_day, PGSP163 make_end_of_minute,
//   PGSP165 make_start_of_day, PGSP167 count_calendar_days.
#pragma once

#include <string>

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

// Date stamp yyyymmdd; eight zeros for the empty date.
void format_date_stamp(const Date& date, std::string& stamp);
// Date text dd/mm/yyyy of the calendar day; 00/00/0000 for the empty date.
void format_date_text(const Date& date, std::string& text);
void format_date_text(const DateTime& moment, std::string& text);
// Reads a zero-filled dd/mm/yyyy (or dd/mm/yy) text back into a date; the empty date when it names no day.
void parse_date_text(const std::string& text, Date& date);
// Calendar day of a datetime.
void extract_calendar_day(const DateTime& moment, Date& date);
// That day at hour:minute:59.
void make_end_of_minute(const Date& date, int hour, int minute, DateTime& result);
// That day at 00:00:01, the start of a day in this system.
void make_start_of_day(const Date& date, DateTime& result);
void make_start_of_day(const DateTime& moment, DateTime& result);
// Calendar days from the second moment's day to the first's, at most 9999999 (no lower bound).
void count_calendar_days(const DateTime& first, const DateTime& second, long& days);

// Portuguese month name filled to 9 characters ("Março    "); 9 blanks for the empty date.
std::string month_name(const Date& date, const std::string& language = "por");
// A date from its parts; years 1-99 fall in 1940-2039; a zero part or a day not in the calendar is empty.
Date date_from_parts(int year, int month, int day);
// A datetime from its parts, with the same year window; empty for a zero or impossible date.
DateTime datetime_from_parts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// dd/mm/yy; "  /  /  " for the empty date.
std::string short_date_text(const Date& date);

}  // namespace tenvo
