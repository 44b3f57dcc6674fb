// The credential cipher: each of 20 positions is shifted by its position number over the alphabet
// below, forward to encipher and back to decipher. Characters outside the alphabet stay as they are.
#include "settings/credential_cipher.h"

#include <string>
#include <string_view>

#include "common/text.h"

namespace tenvo {

namespace {

// The 89 characters, in the order every stored credential depends on: changing it makes existing
// settings files undecipherable. Printable ASCII without " ' \ ` ; # (those pass through unchanged).
// "~" stands just before the blank: only a value beginning with "~" enciphers to a leading blank.
constexpr std::string_view kAlphabet =
    "!P}AxGo)QKt%:9b=/3Xywkr1ScdFJBghVWM?$DH]^{~ EpqL-l<0*uv[jUie@(YO>mC7IzsZ+4,Na628.&f_nR|5T";
constexpr int kAlphabetSize = 89;
constexpr int kBlockWidth = 20;

constexpr bool all_distinct(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.find(text[i], i + 1) != std::string_view::npos) return false;
  }
  return true;
}
static_assert(kAlphabet.size() == kAlphabetSize && all_distinct(kAlphabet));

}  // namespace

void apply_credential_cipher(const std::string& input, const std::string& mode, std::string& output) {
  const bool encipher = same_text(mode, "C");
  std::string result;
  size_t pos = 0;
  for (int p = 1; p <= kBlockWidth; ++p) {
    const size_t bytes = char_bytes(input, pos);  // 0 past the end: the position counts as a space
    const std::string_view c =
        bytes == 0 ? std::string_view(" ") : std::string_view(input).substr(pos, bytes);
    pos += bytes;
    const size_t found = c.size() == 1 ? kAlphabet.find(c[0]) : std::string_view::npos;
    if (found == std::string_view::npos) {
      result.append(c);
      continue;
    }
    int j = static_cast<int>(found) + 1 + (encipher ? p : -p);
    if (j > kAlphabetSize) j -= kAlphabetSize;
    if (j < 1) j += kAlphabetSize;
    result.push_back(kAlphabet[j - 1]);
  }
  output = result;
}

}  // namespace tenvo
