// Calendar arithmetic on Date and DateTime and the dates built from their parts. Days are counted with
// the proleptic Gregorian calendar directly, so nothing depends on time_t, the time zone or the locale.
#include "common/date.h"

#include <tuple>

namespace tenvo {

namespace {

// Days from 1970-01-01 to the given civil date.
long long days_from_civil(long long year, int month, int day) {
  year -= month <= 2;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long year_of_era = year - era * 400;
  const long long day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const long long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// The civil date of a day number counted from 1970-01-01.
Date civil_from_days(long long days) {
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long day_of_era = days - era * 146097;
  const long long year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const long long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const long long shifted_month = (5 * day_of_year + 2) / 153;
  const int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  const long long year = year_of_era + era * 400 + (month <= 2);
  return Date{static_cast<int>(year), month, day};
}

long long day_number(const Date& date) {
  return days_from_civil(date.year, date.month, date.day);
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Years 1-99 taken in the window 1940-2039.
int windowed_year(int year) {
  if (year >= 1 && year <= 99) return year >= 40 ? 1900 + year : 2000 + year;
  return year;
}

// A calendar day of years 1-9999 (the date texts hold four year digits), after the two-digit window.
bool calendar_day(int& year, int month, int day) {
  if (year == 0 || month == 0 || day == 0) return false;
  year = windowed_year(year);
  if (year < 1 || year > 9999 || month < 1 || month > 12) return false;
  return day >= 1 && day <= days_in_month(year, month);
}

}  // namespace

Date add_days(const Date& date, long days) {
  if (date.empty()) return Date{};
  // Far beyond any representable year already; the bound keeps the day arithmetic from overflowing.
  constexpr long long kBound = 1'000'000'000'000LL;
  const long long shift = days > kBound ? kBound : days < -kBound ? -kBound : days;
  return civil_from_days(day_number(date) + shift);
}

long days_between(const Date& a, const Date& b) {
  if (a.empty() || b.empty()) return 0;
  return static_cast<long>(day_number(a) - day_number(b));
}

long long seconds_between(const DateTime& a, const DateTime& b) {
  if (a.empty() || b.empty()) return 0;
  const auto seconds_of_day = [](const DateTime& t) { return t.hour * 3600LL + t.minute * 60LL + t.second; };
  return (day_number(a.date) - day_number(b.date)) * 86400LL + seconds_of_day(a) - seconds_of_day(b);
}

int weekday(const Date& date) {
  if (date.empty()) return -1;
  // 1970-01-01 was a Thursday.
  const long long remainder = (day_number(date) + 4) % 7;
  return static_cast<int>(remainder < 0 ? remainder + 7 : remainder);
}

bool is_leap_year(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

DateTime at_midnight(const Date& date) {
  DateTime result;
  if (!date.empty()) result.date = date;
  return result;
}

bool before(const DateTime& a, const DateTime& b) {
  if (a.empty()) return !b.empty();
  if (b.empty()) return false;
  return std::tie(a.date.year, a.date.month, a.date.day, a.hour, a.minute, a.second) <
         std::tie(b.date.year, b.date.month, b.date.day, b.hour, b.minute, b.second);
}

Date date_from_parts(int year, int month, int day) {
  if (!calendar_day(year, month, day)) return Date{};
  return Date{year, month, day};
}

DateTime datetime_from_parts(int year, int month, int day, int hour, int minute, int second) {
  // A time of day outside 00:00:00-23:59:59 names no moment either.
  if (!calendar_day(year, month, day) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59) {
    return DateTime{};
  }
  return DateTime{Date{year, month, day}, hour, minute, second};
}

}  // namespace tenvo
