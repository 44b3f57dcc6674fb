// The date texts of run-log keys, work records and letters (date stamp yyyymmdd, date text dd/mm/yyyy,
// short date text dd/mm/yy), the reading of a date text back into a date, and the month names.
#include "common/date_texts.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/text.h"

namespace tenvo {

namespace {

// The number right-aligned in n columns with its blanks turned into zeros.
std::string zero_filled(int number, size_t n) {
  std::string text = right_aligned(number, n);
  std::replace(text.begin(), text.end(), ' ', '0');
  return text;
}

// The value of the leading digits of a piece, after its leading blanks; 0 when it starts with no digit.
int leading_digits_value(std::string_view piece) {
  size_t pos = piece.find_first_not_of(' ');
  int value = 0;
  for (; pos < piece.size() && piece[pos] >= '0' && piece[pos] <= '9'; ++pos)
    value = value * 10 + (piece[pos] - '0');
  return value;
}

}  // namespace

void format_date_stamp(const Date& date, std::string& stamp) {
  const Date d = date.empty() ? Date{} : date;
  stamp = zero_filled(d.year, 4) + zero_filled(d.month, 2) + zero_filled(d.day, 2);
}

void format_date_text(const Date& date, std::string& text) {
  const Date d = date.empty() ? Date{} : date;
  text = zero_filled(d.day, 2) + "/" + zero_filled(d.month, 2) + "/" + zero_filled(d.year, 4);
}

void format_date_text(const DateTime& moment, std::string& text) {
  format_date_text(moment.date, text);
}

void parse_date_text(const std::string& text, Date& date) {
  // Pieces of at most 2, 2 and 4 characters, so the values cannot overflow.
  const int day = leading_digits_value(substr_chars(text, 0, 2));
  const int month = leading_digits_value(substr_chars(text, 3, 2));
  const int year = leading_digits_value(substr_chars(text, 6, 4));
  date = date_from_parts(year, month, day);
}

std::string month_name(const Date& date, const std::string& language) {
  // Portuguese is the one language of this system's letters; any code gets the Portuguese names.
  (void)language;
  static const char* const kNames[] = {"Janeiro", "Fevereiro", "Março",    "Abril",   "Maio",     "Junho",
                                       "Julho",   "Agosto",    "Setembro", "Outubro", "Novembro", "Dezembro"};
  if (date.empty() || date.month < 1 || date.month > 12) return std::string(9, ' ');
  return pad_right(kNames[date.month - 1], 9);
}

std::string short_date_text(const Date& date) {
  if (date.empty()) return "  /  /  ";
  const int year = date.year % 100;
  return zero_filled(date.day, 2) + "/" + zero_filled(date.month, 2) + "/" +
         zero_filled(year < 0 ? -year : year, 2);
}

}  // namespace tenvo
