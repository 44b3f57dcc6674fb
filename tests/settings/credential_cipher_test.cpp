// The credential cipher: fixed stored forms (existing settings files depend on the alphabet's order),
// the round trip, and what blanks and characters outside the alphabet do.
#include "settings/credential_cipher.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/text.h"

namespace tenvo {
namespace {

std::string encipher(const std::string& text) {
  // The junk start value shows whether the cipher replaces its output: if it appended to the
  // string or left it alone, the comparisons would fail.
  std::string out = "junk";
  apply_credential_cipher(text, "C", out);
  return out;
}

std::string decipher(const std::string& text) {
  std::string out = "junk";
  apply_credential_cipher(text, "D", out);
  return out;
}

TEST(CredentialCipher, StoredFormsStayTheSame) {
  // The blanks that fill a text up to 20 are enciphered by position too, so short texts share
  // their tail. "admin" fills positions 0 to 4 and "postgres" 0 to 7, and from position 8 on both
  // stored forms read *uv[jUie@(YO.
  static const struct {
    const char* plain;
    const char* stored;
  } cases[] = {
      {"admin", "6JIY!l<0*uv[jUie@(YO"},    {"tenvo_leitor", "%(5i%!j77w3MjUie@(YO"},
      {"postgres", "qQ4b?JC2*uv[jUie@(YO"}, {"ação", "6çãt-l<0*uv[jUie@(YO"},
      {"", "EpqL-l<0*uv[jUie@(YO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(encipher(c.plain), c.stored);
    // Deciphering gives the filling back as well, so the result equals the padded text and not the
    // plain one.
    EXPECT_EQ(decipher(c.stored), pad_right(c.plain, 20));
  }
}

TEST(CredentialCipher, RoundTripFillsWithBlanks) {
  static const char* const cases[] = {
      "",
      "a",
      "Z9",
      "abcdefghijklmnopqrst",  // exactly 20
      "ABCDEFGHIJKLMNOPQRST",
      "uvwxyzUVWXYZ0123456789",  // longer: only the first 20 count
      "!$%&()*+,-./:<=>?@[]",
      "^_{|}~ !$%& ()*+",
      "\"'\\`;#",  // outside the alphabet
      "senha com brancos",
      "ÁÉÍÓÚ çãõ ñ",
      "\x01\x7F\xFF",  // control and invalid bytes pass through
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    const std::string stored = encipher(text);
    // Counted in characters: an accented letter takes two bytes in UTF-8, so size() would exceed
    // 20 for some of these texts.
    EXPECT_EQ(char_length(stored), 20u);
    // pad_right has to cut as well as fill here: the text of 22 characters loses its final "89" on
    // both sides of the comparison.
    EXPECT_EQ(decipher(stored), pad_right(text, 20));
  }
}

TEST(CredentialCipher, AlwaysTwentyCharacters) {
  static const struct {
    const char* input;
    const char* mode;
  } cases[] = {
      {"", "C"},
      {"", "D"},
      {"x", "X"},
      {"x", ""},
      {"abcdefghijklmnopqrstuvwxyz", "C"},
      {"abcdefghijklmnopqrstuvwxyz", "D"},
      {"ççççççççççççççççççççççç", "C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " / " + c.mode);
    std::string out;
    apply_credential_cipher(c.input, c.mode, out);
    EXPECT_EQ(char_length(out), 20u);
  }
}

TEST(CredentialCipher, ModeCEnciphersEveryOtherModeDeciphers) {
  const std::string stored = encipher("admin");
  // The lower case "c" deciphers too, so the mode is compared with its case.
  for (const char* mode : {"D", "d", "X", "", "c"}) {
    SCOPED_TRACE(mode);
    std::string out;
    apply_credential_cipher(stored, mode, out);
    EXPECT_EQ(out, pad_right("admin", 20));
  }
  std::string out;
  apply_credential_cipher("admin", "C ", out);  // trailing blanks never count in a comparison
  EXPECT_EQ(out, stored);
}

TEST(CredentialCipher, EmptyStoredFormGivesNoBlank) {
  const std::string plain = decipher("");
  ASSERT_EQ(plain.size(), 20u);
  EXPECT_EQ(plain.find(' '), std::string::npos) << plain;
  // A missing credential therefore can't be recognised by its deciphered text, which is not blank;
  // only the stored form shows it.
  EXPECT_NE(trim(plain), "");
}

TEST(CredentialCipher, LostTrailingBlanksStillDecipher) {
  // The one last character whose stored form is a blank.
  int found = 0;
  for (char c = ' '; c <= '~'; ++c) {
    // Nineteen letters put the tested character at the last position, the only one where a stored
    // blank is lost by trimming on the right.
    const std::string plain = std::string(19, 'a') + c;
    const std::string stored = encipher(plain);
    if (stored.back() != ' ') continue;
    ++found;
    SCOPED_TRACE(plain);
    // Input shorter than 20 is filled with blanks before deciphering, which restores exactly the
    // blank that was trimmed.
    EXPECT_EQ(decipher(trim_right(stored)), plain);
  }
  // Without this count the test would pass even if no character reached the check inside the loop.
  EXPECT_EQ(found, 1);
}

TEST(CredentialCipher, LostLeadingBlankShiftsThePositions) {
  const std::string plain = "~admin";
  const std::string stored = encipher(plain);
  ASSERT_EQ(stored.front(), ' ') << "only a leading ~ enciphers to a leading blank";
  // Once the blank is gone, the "a" stored at position 1 is deciphered as if at position 0, and so
  // on for the rest.
  EXPECT_NE(trim(decipher(trim_left(stored))), plain);
}

TEST(CredentialCipher, SixPrintableMarksAndAccentsPassThrough) {
  std::string unchanged;
  for (char c = ' '; c <= '~'; ++c) {
    const std::string one(1, c);
    const std::string stored = encipher(one);
    // Only position 0 is compared, since the other 19 hold enciphered filling.
    if (stored.substr(0, 1) == one) unchanged += c;
    EXPECT_EQ(decipher(stored).substr(0, 1), one) << one;
  }
  EXPECT_EQ(unchanged, "\"#';\\`");

  static const struct {
    const char* input;
    size_t position;  // 0-based character position of the accented letter
    const char* letter;
  } accents[] = {{"é", 0, "é"}, {"aéb", 1, "é"}, {"abcdefghijklmnopqrÇ", 18, "Ç"}};
  for (const auto& c : accents) {
    SCOPED_TRACE(c.input);
    // Positions count characters, so "é" in "aéb" is at 1 although it takes two bytes.
    EXPECT_EQ(substr_chars(encipher(c.input), c.position, 1), c.letter);
    EXPECT_EQ(substr_chars(decipher(c.input), c.position, 1), c.letter);
  }
}

TEST(CredentialCipher, EachPositionShiftsByItsNumber) {
  // The same letter at all 20 positions gives 20 different characters, and a small letter never
  // enciphers like its capital.
  const std::string stored = encipher(std::string(20, 'a'));
  EXPECT_EQ(std::set<char>(stored.begin(), stored.end()).size(), 20u);
  // Both texts are filled with the same blanks, so the two stored forms can differ only in their
  // first character.
  EXPECT_NE(encipher("a"), encipher("A"));
}

}  // namespace
}  // namespace tenvo
