// The date texts that go into run-log keys, work records and letters: the date stamp, the date text and
// its reading back, the short date text and the month name.
// Suite procedures carried here: PGSP075 format_date_stamp, PGSP070 format_date_text,
//   PGSP069 parse_date_text.
#pragma once

#include <string>

#include "common/date.h"

namespace tenvo {

// Date stamp yyyymmdd; eight zeros for the empty date.
void format_date_stamp(const Date& date, std::string& stamp);
// Date text dd/mm/yyyy of the calendar day; 00/00/0000 for the empty date.
void format_date_text(const Date& date, std::string& text);
void format_date_text(const DateTime& moment, std::string& text);
// Reads a zero-filled dd/mm/yyyy (or dd/mm/yy) text back into a date; the empty date when it names no day.
void parse_date_text(const std::string& text, Date& date);

// dd/mm/yy; "  /  /  " for the empty date.
std::string short_date_text(const Date& date);
// Portuguese month name filled to 9 characters ("Março    "); 9 blanks for the empty date.
std::string month_name(const Date& date, const std::string& language = "por");

}  // namespace tenvo
