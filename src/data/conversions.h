// How dates, datetimes and fixed texts travel between the program and the database. These forms fix
// what the database holds: the empty date is stored as 0001-01-01, and a year below 100 reads back empty.
// Texts are UTF-8 on the program's side whatever the database's encoding: legacy bytes are read as
// Windows-1252, and what is written is what the database can hold, cut to its width as the server
// counts it.
#pragma once

#include <optional>
#include <string>
#include <vector>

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
// How the database keeps text, as its server encoding says: converted by the server from and to UTF-8
// (UTF8, and every encoding but these three), as bytes that the server neither converts nor checks and
// whose widths count bytes (SQL_ASCII), or converted and limited to the characters of Latin-1 (LATIN1) or
// of Windows-1252 (WIN1252).
enum class StoredText { Converted, Bytes, Latin1, Windows1252 };
StoredText stored_text_of(const std::string& server_encoding);

// A fixed text column as read, blank-filled or cut to its width (width 0: whole, as the database gives
// it); NULL reads as blanks. A byte that is not part of valid UTF-8 (only a database that keeps bytes
// gives one) is read as Windows-1252.
std::string text_from_column(const std::optional<std::string>& text, int width);
// A fixed text parameter: made valid UTF-8, NUL characters dropped (the server cannot hold them), every
// character the database cannot hold made "?", then blank-filled or cut to its width: in characters, or
// in bytes where the database keeps bytes, so that no value overflows its column.
std::string text_parameter(const std::string& value, int width, StoredText stored = StoredText::Converted);

// A list of fixed text parameters as one array literal: each text as text_parameter makes it (its
// trailing blanks left off, as they never count), quoted, with its quote and backslash characters
// escaped, so that no text becomes part of the statement.
std::string text_list_parameter(const std::vector<std::string>& values, int width,
                                StoredText stored = StoredText::Converted);

}  // namespace tenvo
