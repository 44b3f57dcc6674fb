/*
 * Checks how dates, datetimes and fixed-width texts are turned into database parameters and read
 * back from nullable columns. Empty dates travel as 0001-01-01, and both that value and NULL come
 * back as empty. Texts are fitted to a width in both directions; on the way out, the database
 * encoding decides how that width is counted and which characters survive.
 */
#include "data/conversions.h"

#include <gtest/gtest.h>

namespace tenvo {
namespace {

// 1 January of year 100 at midnight is written like the empty datetime, so it reads back as empty.
TEST(Conversions, ParameterTextsOfDates) {
  EXPECT_EQ(date_parameter_text(Date{2024, 3, 5}), "2024-03-05");
  EXPECT_EQ(date_parameter_text(Date{}), "0001-01-01");
  EXPECT_EQ(datetime_parameter_text(DateTime{Date{2024, 5, 10}, 23, 59, 59}), "2024-05-10 23:59:59");
  EXPECT_EQ(datetime_parameter_text(DateTime{}), "0001-01-01 00:00:00");
  EXPECT_EQ(datetime_parameter_text(DateTime{Date{100, 1, 1}, 0, 0, 0}), "0001-01-01 00:00:00");
}

// Years below 100 do not go through the two-digit window here: 0099 gives an empty date, not 1999.
TEST(Conversions, DateColumnsReadBack) {
  static const struct {
    std::optional<std::string> text;
    Date expected;
  } cases[] = {
      {"2024-03-05", Date{2024, 3, 5}},
      {"0001-01-01", Date{}},      // the stored empty date
      {"0099-12-31", Date{}},      // any year below 100 reads as empty
      {"          ", Date{}},
      {std::string("\0\0\0\0", 4), Date{}},
      {std::nullopt, Date{}},      // NULL from an outer join
      {"2023-02-29", Date{}},      // no such day
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("NULL"));
    EXPECT_EQ(date_from_column(c.text), c.expected);
  }
}

TEST(Conversions, DatetimeColumnsReadBack) {
  static const struct {
    std::optional<std::string> text;
    DateTime expected;
  } cases[] = {
      {"2024-05-10 09:00:00", DateTime{Date{2024, 5, 10}, 9, 0, 0}},
      {"0001-01-01 00:00:00", DateTime{}},
      {"0001-01-01 10:30:00", DateTime{Date{100, 1, 1}, 10, 30, 0}},
      {"2024-00-00 08:00:00", DateTime{Date{2024, 1, 1}, 8, 0, 0}},  // month and day raised to 1
      {std::nullopt, DateTime{}},
      {"                   ", DateTime{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.value_or("NULL"));
    EXPECT_EQ(datetime_from_column(c.text), c.expected);
  }
}

// The zero byte is dropped, not replaced: "b" moves up and the blank comes from the padding.
TEST(Conversions, FixedTextsKeepTheirWidthInCharacters) {
  EXPECT_EQ(text_from_column(std::string("ab"), 4), "ab  ");
  EXPECT_EQ(text_from_column(std::nullopt, 3), "   ");
  EXPECT_EQ(text_parameter("São", 5), "São  ");
  EXPECT_EQ(text_parameter("abcdef", 3), "abc");
  EXPECT_EQ(text_parameter(std::string("a\0b", 3), 3), "ab ");
}

// The choice is made per sequence, not per text: in the second row the valid "ã" is kept while the
// lone byte 0xE9 is converted.
TEST(Conversions, LegacyBytesReadAsWindows1252) {
  static const struct {
    std::string column;
    std::string read;
  } cases[] = {
      {"Jos\xE9 \x97 ok", "José — ok  "},
      {"Jo\xC3\xA3o e Jos\xE9", "João e José"},    // valid UTF-8 stays as it is
      {"\x80\x81\x9F", "€\xEF\xBF\xBDŸ        "},  // 0x81 has no character in the code page
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    EXPECT_EQ(text_from_column(c.column, 11), c.read);
  }
}

// For Bytes the width counts bytes: "a" and "ç" take 3 of 4, "ã" needs 2 more, so a blank fills
// the last one.
TEST(Conversions, TextParametersHoldWhatTheDatabaseCanStore) {
  static const struct {
    std::string value;
    int width;
    StoredText stored;
    std::string parameter;
  } cases[] = {
      {"ação", 4, StoredText::Converted, "ação"},
      {"ação", 4, StoredText::Bytes, "aç "},  // 4 bytes: the "ã" would not fit whole
      {"ação", 6, StoredText::Bytes, "ação"},
      {"ab", 4, StoredText::Bytes, "ab  "},
      {"€ ✓ ç", 5, StoredText::Converted, "€ ✓ ç"},
      {"€ ✓ ç", 6, StoredText::Latin1, "? ? ç "},
      {"€ ✓ ç", 6, StoredText::Windows1252, "€ ? ç "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value + " " + std::to_string(static_cast<int>(c.stored)));
    EXPECT_EQ(text_parameter(c.value, c.width, c.stored), c.parameter);
  }
  // Names without a case of their own, such as LATIN2, fall back to Converted.
  EXPECT_EQ(stored_text_of("SQL_ASCII"), StoredText::Bytes);
  EXPECT_EQ(stored_text_of("LATIN1"), StoredText::Latin1);
  EXPECT_EQ(stored_text_of("WIN1252"), StoredText::Windows1252);
  EXPECT_EQ(stored_text_of("UTF8"), StoredText::Converted);
  EXPECT_EQ(stored_text_of("LATIN2"), StoredText::Converted);
}

}  // namespace
}  // namespace tenvo
