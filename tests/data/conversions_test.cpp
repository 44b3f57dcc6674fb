#include "data/conversions.h"

#include <gtest/gtest.h>

namespace tenvo {
namespace {

TEST(Conversions, ParameterTextsOfDates) {
  EXPECT_EQ(date_parameter_text(Date{2024, 3, 5}), "2024-03-05");
  EXPECT_EQ(date_parameter_text(Date{}), "0001-01-01");
  EXPECT_EQ(datetime_parameter_text(DateTime{Date{2024, 5, 10}, 23, 59, 59}), "2024-05-10 23:59:59");
  EXPECT_EQ(datetime_parameter_text(DateTime{}), "0001-01-01 00:00:00");
  EXPECT_EQ(datetime_parameter_text(DateTime{Date{100, 1, 1}, 0, 0, 0}), "0001-01-01 00:00:00");
}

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

TEST(Conversions, FixedTextsKeepTheirWidthInCharacters) {
  EXPECT_EQ(text_from_column(std::string("ab"), 4), "ab  ");
  EXPECT_EQ(text_from_column(std::nullopt, 3), "   ");
  EXPECT_EQ(text_parameter("São", 5), "São  ");
  EXPECT_EQ(text_parameter("abcdef", 3), "abc");
  EXPECT_EQ(text_parameter(std::string("a\0b", 3), 3), "ab ");
}

}  // namespace
}  // namespace tenvo
