// Accent folding of names, titles, authors and template lines before they go into a mail message: the 46
// accented Latin letters below become plain ones, one character for one character.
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

}  // namespace

void pgsp037(std::string_view text, std::string& result) {
  // Each character is looked up in the input as it stands, so a replacement never feeds another one.
  std::string folded;
  folded.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const size_t length = char_bytes(text, pos);
    const std::string_view character = text.substr(pos, length);
    char plain = 0;
    if (length > 1) {
      for (const Folding& folding : kFoldings) {
        if (character == folding.accented) {
          plain = folding.plain;
          break;
        }
      }
    }
    if (plain != 0) {
      folded.push_back(plain);
    } else {
      folded.append(character);
    }
    pos += length;
  }
  result = trim(folded);
}

std::string fold_accents(std::string_view text) {
  std::string result;
  pgsp037(text, result);
  return result;
}

}  // namespace tenvo
