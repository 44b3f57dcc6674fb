// The renewal link code: the modulus-11 check digit, coding with its layout and check digit, and
// decoding back (or to 41 blanks when the code was damaged).
#include "letters/renewal_link.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tenvo {
namespace {

const std::string kFailure(41, ' ');

std::string coded(const std::string& source) {
  std::string result;
  apply_renewal_code(source, "C", result);
  return result;
}

std::string decoded(const std::string& code, const std::string& function = "D") {
  std::string result;
  apply_renewal_code(code, function, result);
  return result;
}

int check_digit_of(long long number) {
  int digit = -1;
  compute_check_digit(number, digit);
  return digit;
}

TEST(CheckDigit, Modulus11) {
  static const struct {
    long long number;
    int expected;
  } cases[] = {{0, 0}, {12, 0}, {13, 9}, {21, 1}, {100, 0}, {1, 0}, {2, 9}, {10, 1}, {11, 0}, {999, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(check_digit_of(c.number), c.expected);
  }
}

TEST(RenewalCode, LayoutOfTheCode) {
  static const struct {
    const char* source;
    const char* expected;
  } cases[] = {
      {"", "0"},       {"              ", "0"},                      // blanks only: nothing significant
      {"AB", "0A1B1"}, {"AB   ", "0A1B1"},      {"A B", "0A1 1B1"},  // a blank inside survives coding
      {" A", "01A1"},   // a leading blank is dropped while coding
      {"Zé", "0Z1é1"},  // characters, not bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("[") + c.source + "]");
    EXPECT_EQ(coded(c.source), c.expected);
  }
}

// Digits become pairs of two digits whose sum gives the leading check digit; other characters are
// followed by "1".
TEST(RenewalCode, DigitsCodeToPairsWithTheirCheckDigit) {
  static const char* sources[] = {"0000012345    ",       "12345678901234",       "A1B2C3",    "9",
                                  "00000000000000000000", "99999999999999999999", "2024-03-05"};
  for (const std::string source : sources) {
    SCOPED_TRACE("[" + source + "]");
    const std::string code = coded(source);
    const std::string significant = source.substr(0, source.find_last_not_of(' ') + 1);
    ASSERT_EQ(code.size(), 1 + 2 * significant.size());
    long long sum = 0;
    for (size_t i = 0; i < significant.size(); ++i) {
      const std::string pair = code.substr(1 + 2 * i, 2);
      if (significant[i] >= '0' && significant[i] <= '9') {
        ASSERT_TRUE(pair[0] >= '0' && pair[0] <= '9' && pair[1] >= '0' && pair[1] <= '9') << pair;
        sum += std::stoi(pair);
      } else {
        EXPECT_EQ(pair, std::string(1, significant[i]) + "1");
      }
    }
    EXPECT_EQ(code[0] - '0', check_digit_of(sum));
  }
  EXPECT_EQ(coded("0000012345    ").size(), 21u);
  EXPECT_EQ(coded("12345678901234567890").size(), 41u);
}

TEST(RenewalCode, TheSameDigitCodesDifferentlyAtEachPosition) {
  for (char digit = '0'; digit <= '9'; ++digit) {
    SCOPED_TRACE(digit);
    const std::string code = coded(std::string(20, digit));
    std::set<std::string> pairs;
    for (size_t i = 0; i < 20; ++i) pairs.insert(code.substr(1 + 2 * i, 2));
    EXPECT_EQ(pairs.size(), 20u);
  }
}

TEST(RenewalCode, DecodingGivesTheSourceBack) {
  std::vector<std::string> sources = {"",       "AB",      "0000012345    ",       "12345678901234",
                                      "X9Y8Z7", "A-1/B.2", "12345678901234567890", "Zé9"};
  // Every digit at every position, so every pair the coding can use is decoded once.
  for (char digit = '0'; digit <= '9'; ++digit) sources.push_back(std::string(20, digit));
  for (const std::string& source : sources) {
    SCOPED_TRACE("[" + source + "]");
    const std::string significant = source.substr(0, source.find_last_not_of(' ') + 1);
    EXPECT_EQ(decoded(coded(source)), significant);
  }
}

TEST(RenewalCode, BlanksDoNotSurviveTheRoundTrip) {
  EXPECT_EQ(decoded(coded("A B")), "AB");   // a blank inside is dropped by decoding
  EXPECT_NE(decoded(coded(" 12")), " 12");  // a leading blank is lost while coding
  EXPECT_EQ(coded(" AB"), "01A1B1");        // so the pairs are read one character off
  EXPECT_EQ(decoded(coded(" AB")), "111");
}

TEST(RenewalCode, FailuresGive41Blanks) {
  EXPECT_EQ(coded("123456789012345678901"), kFailure);  // 21 significant characters
  EXPECT_EQ(coded("ABCDEFGHIJKLMNOPQRSTU  "), kFailure);

  for (const std::string source : {"0000012345    ", "12345678901234", "AB"}) {
    SCOPED_TRACE(source);
    std::string code = coded(source);
    for (char digit = '0'; digit <= '9'; ++digit) {
      if (digit == code[0]) continue;
      std::string damaged = code;
      damaged[0] = digit;
      EXPECT_EQ(decoded(damaged), kFailure) << damaged;
    }
  }
  // A check digit that is not a digit reads as 0, which a code of letters carries anyway.
  EXPECT_EQ(decoded("XA1B1"), "AB");
}

TEST(RenewalCode, AnyFunctionButCDecodes) {
  const std::string code = coded("12345678901234");
  for (const char* function : {"D", "c", " ", "", "X"}) {
    SCOPED_TRACE(std::string("[") + function + "]");
    EXPECT_EQ(decoded(code, function), "12345678901234");
  }
  EXPECT_EQ(decoded("0A1B1", "C "), coded("0A1B1"));  // "C" with a trailing blank still codes
}

}  // namespace
}  // namespace tenvo
