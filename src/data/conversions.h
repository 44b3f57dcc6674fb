// How dates, datetimes and fixed texts travel between the program and the database. These forms fix
// what the database holds: the empty date is stored as 0001-01-01, and a year below 100 reads back empty.
#pragma once

#include <optional>
#include <string>

#include "common/date.h"

namespace tenvo {

// "yyyy-mm-dd"; the empty date as "0001-01-01".
std::string date_parameter_text(const Date& date);
// "yyyy-mm-dd hh:mm:ss"; the empty datetime and 1 January of the year 100 at 00:00:00 as
// "0001-01-01 00:00:00".
std::string datetime_parameter_text(const DateTime& moment);
// A date column as read: blank (NULs count as blanks), NULL or a year below 100 give the empty date.
Date date_from_column(const std::optional<std::string>& text);
// A datetime column as read: blank or NULL give the empty datetime; a year below 100 gives the empty
// datetime at 00:00:00 and 1 January of the year 100 at any other time; month and day 0 are raised to 1.
DateTime datetime_from_column(const std::optional<std::string>& text);
// A fixed text column as read, blank-filled or cut to its width; NULL reads as blanks.
std::string text_from_column(const std::optional<std::string>& text, int width);
// A fixed text parameter: made valid UTF-8, NUL characters dropped (the server cannot hold them), then
// blank-filled or cut to its width in characters.
std::string text_parameter(const std::string& value, int width);

}  // namespace tenvo
