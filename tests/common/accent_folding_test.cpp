// Accent folding: the 46 accented letters become plain ones, everything else passes, the result is trimmed.
#include "common/accent_folding.h"

#include <gtest/gtest.h>

#include <string>

#include "common/text.h"

namespace tenvo {
namespace {

TEST(AccentFolding, EveryLetterOfTheTable) {
  static const struct {
    const char* accented;
    const char* plain;
  } cases[] = {
      {"ÁÉÍÓÚ", "AEIOU"}, {"áéíóú", "aeiou"},  // acute
      {"ÀÈÌÒÙ", "AEIOU"}, {"àèìòù", "aeiou"},  // grave
      {"ÂÊÎÔÛ", "AEIOU"}, {"âêîôû", "aeiou"},  // circumflex
      {"ÃÕ", "AO"},       {"ãõ", "ao"},        // tilde
      {"ÄËÏÖÜ", "AEIOU"}, {"äëïöü", "aeiou"},  // diaeresis
      {"Ç", "C"},         {"ç", "c"},          // cedilla
  };
  size_t letters = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accented);
    std::string result = fold_accents(c.accented);
    EXPECT_EQ(result, c.plain);
    letters += char_length(c.accented);
  }
  EXPECT_EQ(letters, 46u);
}

TEST(AccentFolding, NamesAndTexts) {
  static const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"  São Paulo  ", "Sao Paulo"},
      {"AÇÃO", "ACAO"},
      {"Müller", "Muller"},
      {"Peña", "Peña"},
      {"     ", ""},
      {"", ""},
      {"Ñ ñ ý ÿ Ý å Å ª º ß ø", "Ñ ñ ý ÿ Ý å Å ª º ß ø"},  // outside the table
      {"Informação  técnica", "Informacao  tecnica"},      // inner blanks stay
      {"José d'Ávila — 2ª edição", "Jose d'Avila — 2ª edicao"},
      {"S\xE3o", "S\xE3o"},  // an invalid byte passes unchanged
      {"S\xC3", "S\xC3"},    // so does the lead byte of an accented letter alone
      {"\xC3"
       "A\xC3\xA3",
       "\xC3"
       "Aa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    std::string result = fold_accents(c.text);
    EXPECT_EQ(result, c.expected);
  }
}

TEST(AccentFolding, KeepsTheCharacterCount) {
  const std::string title = "Introdução à programação orientada a objetos em C++ e análise numérica";
  const std::string folded = fold_accents(title);
  EXPECT_EQ(char_length(folded), char_length(title));
  EXPECT_EQ(folded.size(), char_length(folded));  // only plain letters left
}

}  // namespace
}  // namespace tenvo
