// The list splitter: the To and Cc lists of a mail cut into their addresses.
#include "mail/list_splitter.h"

#include <string_view>

#include "common/text.h"

namespace tenvo {

namespace {

constexpr const char* kOverflowMessage = "Esgotou capacidade de 100 itens no rol";

}  // namespace

void split_address_list(const std::string& list, const std::string& separator,
                        std::array<std::string, kListEntries>& entries, int& count,
                        std::string& overflow_flag, std::string& message) {
  for (auto& entry : entries) entry.clear();
  count = 0;
  overflow_flag = "N";
  message.clear();

  // The separator is one character, which in UTF-8 may take several bytes; an empty one never matches.
  const std::string_view sep(separator.data(), char_bytes(separator, 0));
  const std::string walked = trim_right(list);
  std::string piece;

  // A piece longer than an entry's 250 characters is kept whole: a cut address would name another
  // mailbox, while a whole one is refused by the address check or the server.
  const auto close_piece = [&] {
    if (count < kListEntries) {
      entries[count] = trim(piece);
      ++count;
    } else {
      overflow_flag = "S";
      message = kOverflowMessage;
    }
    piece.clear();
  };

  for (size_t pos = 0; pos < walked.size();) {
    const size_t length = char_bytes(walked, pos);
    const std::string_view character(walked.data() + pos, length);
    if (!sep.empty() && character == sep) {
      close_piece();
    } else {
      piece.append(character);
    }
    pos += length;
  }
  if (!is_blank(piece)) close_piece();
}

}  // namespace tenvo
