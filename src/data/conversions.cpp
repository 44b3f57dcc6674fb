/*
 * Translates between the text PostgreSQL sends or takes and the program's dates, datetimes and
 * strings. The reading functions take a column as optional text and cut dates at fixed offsets, so
 * they depend on ISO order, year first. The writing functions produce text that those readers turn
 * back into the same empty values. For strings, stored_text_of picks a StoredText from the server
 * encoding, text_parameter shapes one value by it, and text_list_parameter builds on that for each
 * element. No state is kept between calls.
 */
#include "data/conversions.h"

#include <cstdio>

#include "common/legacy_text.h"
#include "common/text.h"

namespace tenvo {

namespace {

// Numeric value of a piece of text: leading blanks skipped, leading digits read, 0 when none.
int piece_value(const std::string& text, size_t from, size_t length) {
  // substr throws when it starts past the end, so a short text must stop here: the day of
  // "2024-05", at offset 8, reads as 0.
  if (from >= text.size()) return 0;
  std::string piece = text.substr(from, length);
  size_t i = 0;
  while (i < piece.size() && piece[i] == ' ') ++i;
  int value = 0;
  for (; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i) value = value * 10 + (piece[i] - '0');
  return value;
}

bool blank_or_nul(const std::string& text) {
  for (char c : text) {
    if (c != ' ' && c != '\0') return false;
  }
  return true;
}

}  // namespace

std::string date_parameter_text(const Date& date) {
  // Year 1 is below the limit of 100 in date_from_column, so this value reads back as the empty
  // date.
  if (date.empty()) return "0001-01-01";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.month, date.day);
  return buffer;
}

std::string datetime_parameter_text(const DateTime& moment) {
  // Year 100 carries a time without a date: "0001-01-01 08:30:00" is read as 1 January 100, 08:30,
  // and written as "0100-01-01 08:30:00". At midnight no time is left to keep, so it counts as
  // empty.
  bool year_100_midnight = moment.date.year == 100 && moment.date.month == 1 && moment.date.day == 1 &&
                           moment.hour == 0 && moment.minute == 0 && moment.second == 0;
  if (moment.empty() || year_100_midnight) return "0001-01-01 00:00:00";
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", moment.date.year, moment.date.month,
                moment.date.day, moment.hour, moment.minute, moment.second);
  return buffer;
}

Date date_from_column(const std::optional<std::string>& text) {
  if (!text || blank_or_nul(*text)) return Date{};
  int year = piece_value(*text, 0, 4);
  // Text that doesn't start with digits, such as "infinity", gives year 0 and so also ends here.
  if (year < 100) return Date{};
  return date_from_parts(year, piece_value(*text, 5, 2), piece_value(*text, 8, 2));
}

DateTime datetime_from_column(const std::optional<std::string>& text) {
  if (!text || blank_or_nul(*text)) return DateTime{};
  const std::string& t = *text;
  int year = piece_value(t, 0, 4);
  // In "2024-03-09 14:05:07.25" the hour starts at 11, the minute at 14 and the second at 17; the
  // fraction is ignored. A text with only a date yields 00:00:00.
  int hour = piece_value(t, 11, 2);
  int minute = piece_value(t, 14, 2);
  int second = piece_value(t, 17, 2);
  if (year < 100) {
    if (hour == 0 && minute == 0 && second == 0) return DateTime{};
    return datetime_from_parts(100, 1, 1, hour, minute, second);
  }
  int month = piece_value(t, 5, 2);
  int day = piece_value(t, 8, 2);
  if (month == 0) month = 1;
  if (day == 0) day = 1;
  return datetime_from_parts(year, month, day, hour, minute, second);
}

StoredText stored_text_of(const std::string& server_encoding) {
  if (server_encoding == "SQL_ASCII") return StoredText::Bytes;
  if (server_encoding == "LATIN1") return StoredText::Latin1;
  if (server_encoding == "WIN1252") return StoredText::Windows1252;
  return StoredText::Converted;
}

std::string text_from_column(const std::optional<std::string>& text, int width) {
  std::string read = text ? *text : std::string();
  // Conversion precedes padding, so that the width is applied to valid UTF-8.
  if (!valid_utf8(read)) read = windows1252_to_utf8(read);
  return width > 0 ? pad_right(read, static_cast<size_t>(width)) : read;
}

std::string text_parameter(const std::string& value, int width, StoredText stored) {
  std::string clean;
  clean.reserve(value.size());
  for (char c : value) {
    if (c != '\0') clean.push_back(c);
  }
  // Checked after the NULs are gone, because dropping one can join bytes that were apart.
  if (!valid_utf8(clean)) clean = make_valid_utf8(clean);
  // The width must not be negative, as the cast would make it huge. Zero has no special meaning
  // here, unlike in text_from_column.
  const size_t n = static_cast<size_t>(width);
  switch (stored) {
    case StoredText::Converted:
      break;
    case StoredText::Bytes: {
      // Filled by bytes: "café" takes 5, so width 6 adds one blank, where counting characters
      // would add two.
      std::string cut = cut_bytes(clean, n);
      if (cut.size() < n) cut.append(n - cut.size(), ' ');
      return cut;
    }
    case StoredText::Latin1:
      clean = within_latin1(clean);
      break;
    case StoredText::Windows1252:
      clean = within_windows1252(clean);
      break;
  }
  return pad_right(clean, n);
}

std::string text_list_parameter(const std::vector<std::string>& values, int width, StoredText stored) {
  std::string out = "{";
  for (const std::string& value : values) {
    // Even an empty text leaves its two quotes behind, so a size above 1 means an element came
    // before. No values give "{}".
    if (out.size() > 1) out += ',';
    out += '"';
    for (char c : trim_right(text_parameter(value, width, stored))) {
      // The value a"b becomes "a\"b" in the literal. The quotes also keep a text reading NULL from
      // becoming a null element.
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += '}';
  return out;
}

}  // namespace tenvo
