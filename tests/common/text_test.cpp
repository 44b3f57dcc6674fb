// Fixed-width text helpers: widths and cuts count characters, never bytes.
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

namespace tenvo {
namespace {

// A well-formed sequence counts as one character, and each byte that belongs to none counts as one
// too, so any input has a defined length. The surrogate form of three bytes therefore counts 3,
// while the euro sign, also three bytes, counts 1.
TEST(Widths, CharLengthCountsCodePoints) {
  static const struct {
    const char* text;
    size_t length;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"São Paulo", 9},
      {"AÇÃO", 4},
      {"€uro", 4},          // three-byte character
      {"a😀b", 3},           // four-byte character
      {"a\xC3", 2},         // a truncated sequence: one invalid byte, one character
      {"\xFF\xFE", 2},      // invalid bytes, one character each
      {"\xC0\xAF", 2},      // overlong form: two invalid bytes
      {"\xED\xA0\x80", 3},  // surrogate: three invalid bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(char_length(c.text), c.length);
  }
}

// Both pads also cut: a longer text keeps its first n characters, even in pad_left, so "São Paulo"
// at width 3 gives "São" from either. The result of a pad thus has exactly n characters, while cut
// may return fewer.
TEST(Widths, CutPadAndSubstringNeverSplitACharacter) {
  static const struct {
    const char* text;
    size_t n;
    const char* cut;
    const char* pad_right;
    const char* pad_left;
  } cases[] = {
      {"São Paulo", 3, "São", "São", "São"},
      {"São Paulo", 2, "Sã", "Sã", "Sã"},
      {"São", 5, "São", "São  ", "  São"},
      {"ÇÃÕ", 2, "ÇÃ", "ÇÃ", "ÇÃ"},
      {"", 3, "", "   ", "   "},
      {"abc", 0, "", "", ""},
      {"a😀b", 2, "a😀", "a😀", "a😀"},
      {"Março", 9, "Março", "Março    ", "    Março"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.n));
    EXPECT_EQ(cut(c.text, c.n), c.cut);
    EXPECT_EQ(pad_right(c.text, c.n), c.pad_right);
    EXPECT_EQ(pad_left(c.text, c.n), c.pad_left);
    EXPECT_EQ(char_length(pad_right(c.text, c.n)), c.n);
    EXPECT_EQ(char_length(pad_left(c.text, c.n)), c.n);
  }

  // Positions start at zero and count characters. In "Conceição" position 5 is the second "i"
  // sound's letter before the cedilla, and three characters from there take five bytes. A start
  // beyond the end gives an empty text, and npos takes the rest.
  static const struct {
    const char* text;
    size_t from, n;
    const char* expected;
  } pieces[] = {
      {"05/03/2024", 0, 2, "05"}, {"05/03/2024", 3, 2, "03"}, {"05/03/2024", 6, 4, "2024"},
      {"05/03/85", 6, 4, "85"},   {"Conceição", 5, 3, "içã"}, {"Conceição", 7, std::string::npos, "ão"},
      {"abc", 5, 2, ""},
  };
  for (const auto& p : pieces) {
    SCOPED_TRACE(std::string(p.text) + " from " + std::to_string(p.from));
    EXPECT_EQ(substr_chars(p.text, p.from, p.n), p.expected);
  }
}

// Width 18 is the telling one: the first 18 characters take 20 bytes, and a cut after 18 bytes
// would split the "ã" of "Conceição".
TEST(Widths, AccentedNameCutTo35KeepsThirtyFiveValidCharacters) {
  const std::string name = "Maria da Conceição Araújo Gonçalves Lourenço Brandão";
  // Without these two conditions the cuts below would prove nothing: the name must exceed the
  // largest width and hold multi-byte letters.
  ASSERT_GT(char_length(name), 35u);
  ASSERT_GT(name.size(), char_length(name));  // more bytes than characters
  for (size_t n : {size_t{35}, size_t{17}, size_t{18}, size_t{28}}) {
    SCOPED_TRACE(n);
    const std::string cut_name = cut(name, n);
    EXPECT_EQ(char_length(cut_name), n);
    // The count alone would miss a split letter, since a lone lead byte also counts as one
    // character.
    EXPECT_TRUE(valid_utf8(cut_name));
    const std::string padded = pad_right(name, n);
    EXPECT_EQ(char_length(padded), n);
    EXPECT_TRUE(valid_utf8(padded));
  }
  EXPECT_EQ(cut(name, 35), "Maria da Conceição Araújo Gonçalves");
}

// Unlike pad_left, a number wider than n is returned whole, because dropping digits would change
// its value: 12345 at width 4 stays five characters. A caller laying out columns must allow for
// the wider result.
TEST(Widths, RightAlignedNumbersAreNotCut) {
  static const struct {
    long long number;
    size_t n;
    const char* expected;
  } cases[] = {
      {2, 4, "   2"}, {-1, 4, "  -1"}, {12345, 4, "12345"}, {0, 1, "0"}, {7, 0, "7"}, {-10000, 5, "-10000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(right_aligned(c.number, c.n), c.expected);
  }
}

TEST(Blanks, TrimIsBlankAndSameText) {
  static const struct {
    const char* text;
    const char* left;
    const char* right;
    const char* both;
    bool blank;
  } cases[] = {
      {"  São Paulo  ", "São Paulo  ", "  São Paulo", "São Paulo", false},
      {"a b", "a b", "a b", "a b", false},
      {"    ", "", "", "", true},
      {"", "", "", "", true},
      {"\tx ", "\tx ", "\tx", "\tx", false},  // only spaces are blanks
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(trim_left(c.text), c.left);
    EXPECT_EQ(trim_right(c.text), c.right);
    EXPECT_EQ(trim(c.text), c.both);
    EXPECT_EQ(is_blank(c.text), c.blank);
  }

  // Trailing blanks do not count, so a padded column value matches its plain form and an empty
  // text matches a blank one. Leading blanks, inner blanks and case do count.
  static const struct {
    const char* a;
    const char* b;
    bool same;
  } pairs[] = {
      {"M-ATRA", "M-ATRA    ", true}, {"abc", "abc", true},   {"", "   ", true},      {"abc", "ABC", false},
      {" abc", "abc", false},         {"ab c", "abc", false}, {"abc", "abcd", false}, {"São ", "São", true},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(std::string(p.a) + "|" + p.b);
    EXPECT_EQ(same_text(p.a, p.b), p.same);
    // The padding may be on either side, so both orders are checked.
    EXPECT_EQ(same_text(p.b, p.a), p.same);
  }
}

// Most Latin-1 small letters lie 0x20 above their capital, but the rule has exceptions. The
// division sign lies among the letters and must stay, and "ÿ" has its capital outside Latin-1;
// subtracting 0x20 there would give "ß".
TEST(UpperLatin, AsciiAndLatinOneLetters) {
  static const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"s", "S"},
      {"t", "T"},
      {"abc xyz 123", "ABC XYZ 123"},
      {"ação", "AÇÃO"},
      {"áéíóú àèìòù âêîôû ãõ äëïöü ç", "ÁÉÍÓÚ ÀÈÌÒÙ ÂÊÎÔÛ ÃÕ ÄËÏÖÜ Ç"},
      {"ñ å ø æ þ ý ÿ", "Ñ Å Ø Æ Þ Ý Ÿ"},
      {"÷ ß µ ª º", "÷ ß µ ª º"},  // not letters with a Latin-1 capital
      {"ÁÇ", "ÁÇ"},
      {"€ 😀", "€ 😀"},
      {"a\xC3", "A\xC3"},  // an invalid byte passes unchanged
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(upper_latin(c.text), c.expected);
  }
}

// Reading skips leading blanks, takes a sign, digits and one comma with its decimals, and stops at
// the first character that does not fit. A point stops it too, so a grouped amount such as
// "1.234,50" reads as 1. Without a usable digit the result is 0, the same as for a real zero.
TEST(Numbers, TextToNumberWithTheDecimalComma) {
  static const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"1,5", 1.5},   {"2 ", 2},    {"15 ", 15},
      {"abc", 0},     {"  -3", -3}, {"012T015", 12},
      {"", 0},        {"   ", 0},   {"1,5 dias", 1.5},
      {"0,25", 0.25}, {",5", 0.5},  {"-,5", -0.5},
      {"1,", 1},      {"1.5", 1},   {"+7", 7},
      {"- 3", 0},     {"-", 0},     {",", 0},
      {"1,2,3", 1.2}, {"007", 7},   {"12,345678", 12.345678},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_DOUBLE_EQ(text_to_number(c.text), c.expected);
  }
}

TEST(Numbers, TextToInteger) {
  static const struct {
    const char* text;
    // The smallest value is written as a subtraction because its digits without the sign do not
    // fit in a long long.
    long long expected;
  } cases[] = {
      {"012", 12},
      {"  42abc", 42},
      {"-17", -17},
      {"+5", 5},
      {"x1", 0},
      {"", 0},
      {"1,9", 1},
      {"9223372036854775807", 9223372036854775807LL},
      {"-9223372036854775808", -9223372036854775807LL - 1},
      {"99999999999999999999", 9223372036854775807LL},  // too many digits saturate
      {"-99999999999999999999", -9223372036854775807LL - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(text_to_integer(c.text), c.expected);
  }
}

// Each invalid byte becomes one U+FFFD, three bytes long, so the repair keeps the character count
// but may lengthen the text: "S\xE3o" grows from 3 to 5 bytes. A limit in bytes has to be applied
// after the repair.
TEST(Utf8, ValidityAndRepair) {
  static const struct {
    const char* text;
    bool valid;
    const char* repaired;
  } cases[] = {
      {"São Paulo", true, "São Paulo"},
      {"", true, ""},
      {"€😀", true, "€😀"},
      {"S\xE3o", false, "S\xEF\xBF\xBDo"},                                              // Latin-1 byte
      {"a\xC3", false, "a\xEF\xBF\xBD"},                                                // truncated sequence
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate
      {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.repaired);
    EXPECT_EQ(valid_utf8(c.text), c.valid);
    const std::string repaired = make_valid_utf8(c.text);
    EXPECT_EQ(repaired, c.repaired);
    EXPECT_TRUE(valid_utf8(repaired));
    EXPECT_EQ(char_length(repaired), char_length(c.text));
  }
}

}  // namespace
}  // namespace tenvo
