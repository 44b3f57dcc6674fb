// The picture layout of amounts ("999,999.99") and the plain decimal-comma form.
#include "common/number_picture.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace tenvo {
namespace {

TEST(NumberPicture, TheLettersPicture) {
  static const struct {
    double number;
    const char* expected;
  } cases[] = {
      {1234.5, "  1.234,50"},
      {12.5, "     12,50"},
      {0, "      0,00"},
      {999999.99, "999.999,99"},
      {0.5, "      0,50"},
      {1234.56, "  1.234,56"},
      {999.5, "    999,50"},  // no digit left of the separator: a blank
      {1000, "  1.000,00"},
      {100000, "100.000,00"},
      {0.004, "      0,00"},
      // Halves away from zero, as the decimal reads, not as the binary double happens to lie.
      {0.125, "      0,13"},
      {1.005, "      1,01"},
      {2.675, "      2,68"},
      {0.285, "      0,29"},
      {0.015 * 19, "      0,29"},  // 0.28499999999999998 in binary
      {0.1 + 0.2, "      0,30"},
      {999.995, "  1.000,00"},  // the carry reaches a new group
      {999999.995, "1.000.000,00"},
      // More than six integer digits widen the result, grouping on, instead of losing digits.
      {1234567.5, "1.234.567,50"},
      {123456789012.0, "123.456.789.012,00"},
      // A minus sign takes the blank left of the number, or widens the result.
      {-12.5, "    -12,50"},
      {-0.125, "     -0,13"},
      {-999999.99, "-999.999,99"},
      {-0.001, "      0,00"},  // rounds to zero: no sign
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(number_picture(c.number, "999,999.99"), c.expected);
  }
}

TEST(NumberPicture, OtherPictures) {
  static const struct {
    double number;
    const char* picture;
    const char* expected;
  } cases[] = {
      {5, "999", "  5"},
      {5.5, "999", "  6"},
      {1234, "9,999", "1.234"},
      {12, "9,999", "   12"},
      {3.14159, "99.9999", " 3,1416"},
      {0.5, ".99", "0,50"},  // no integer position: the zero still shows
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.picture) + " " + c.expected);
    EXPECT_EQ(number_picture(c.number, c.picture), c.expected);
  }
  EXPECT_EQ(number_picture(std::numeric_limits<double>::infinity(), "999,999.99"), "**********");
  EXPECT_EQ(decimal_comma(std::numeric_limits<double>::quiet_NaN()), "*");
}

TEST(DecimalComma, TwoDecimalsByDefault) {
  static const struct {
    double number;
    int decimals;
    const char* expected;
  } cases[] = {
      {12.5, 2, "12,50"},   {0, 2, "0,00"},      {1234.5, 2, "1234,50"}, {1.005, 2, "1,01"},
      {-3.456, 2, "-3,46"}, {2.5, 0, "3"},       {0.05, 1, "0,1"},       {1e7, 2, "10000000,00"},
      {-0.004, 2, "0,00"},  {0.125, 3, "0,125"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(decimal_comma(c.number, c.decimals), c.expected);
  }
  EXPECT_EQ(decimal_comma(12.5), "12,50");
}

}  // namespace
}  // namespace tenvo
