// Accent folding of names, titles, authors and template lines before they go into a mail message: the 46
// accented Latin letters below become plain ones, one character for one character.
#include "common/accent_folding.h"

#include <array>
#include <string>
#include <string_view>

#include "common/text.h"

namespace tenvo {

namespace {

struct Folding {
  const char* accented;  // one UTF-8 letter
  char plain;
};

// clang-format off
constexpr Folding kFoldings[] = {
    // acute
    {"Á", 'A'}, {"É", 'E'}, {"Í", 'I'}, {"Ó", 'O'}, {"Ú", 'U'},
    {"á", 'a'}, {"é", 'e'}, {"í", 'i'}, {"ó", 'o'}, {"ú", 'u'},
    // grave
    {"À", 'A'}, {"È", 'E'}, {"Ì", 'I'}, {"Ò", 'O'}, {"Ù", 'U'},
    {"à", 'a'}, {"è", 'e'}, {"ì", 'i'}, {"ò", 'o'}, {"ù", 'u'},
    // circumflex
    {"Â", 'A'}, {"Ê", 'E'}, {"Î", 'I'}, {"Ô", 'O'}, {"Û", 'U'},
    {"â", 'a'}, {"ê", 'e'}, {"î", 'i'}, {"ô", 'o'}, {"û", 'u'},
    // tilde
    {"Ã", 'A'}, {"Õ", 'O'},
    {"ã", 'a'}, {"õ", 'o'},
    // diaeresis
    {"Ä", 'A'}, {"Ë", 'E'}, {"Ï", 'I'}, {"Ö", 'O'}, {"Ü", 'U'},
    {"ä", 'a'}, {"ë", 'e'}, {"ï", 'i'}, {"ö", 'o'}, {"ü", 'u'},
    // cedilla
    {"Ç", 'C'},
    {"ç", 'c'},
};
// clang-format on
static_assert(sizeof(kFoldings) / sizeof(kFoldings[0]) == 46);

// Every accented letter above is U+00C0 to U+00FF, two bytes in UTF-8: 0xC3 and one of 0x80 to 0xBF.
// The plain letter by that second byte, 0 where there is none; folding is then one look per letter.
constexpr unsigned char kLead = 0xC3;
constexpr std::array<char, 64> kPlainBySecondByte = [] {
  std::array<char, 64> table{};
  for (const Folding& folding : kFoldings) {
    const auto lead = static_cast<unsigned char>(folding.accented[0]);
    const auto second = static_cast<unsigned char>(folding.accented[1]);
    if (lead != kLead || second < 0x80 || second > 0xBF || folding.accented[2] != '\0')
      throw "not U+00C0-U+00FF";
    table[second - 0x80] = folding.plain;
  }
  return table;
}();

}  // namespace

std::string fold_accents(std::string_view text) {
  // Each character is looked up in the input as it stands, so a replacement never feeds another one.
  std::string folded;
  folded.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      folded.push_back(static_cast<char>(c));
      ++pos;
      continue;
    }
    if (c == kLead && pos + 1 < text.size()) {
      const auto second = static_cast<unsigned char>(text[pos + 1]);
      if (second >= 0x80 && second <= 0xBF && kPlainBySecondByte[second - 0x80] != 0) {
        folded.push_back(kPlainBySecondByte[second - 0x80]);
        pos += 2;
        continue;
      }
    }
    const size_t length = char_bytes(text, pos);
    folded.append(text.substr(pos, length));
    pos += length;
  }
  return trim(folded);
}

}  // namespace tenvo
