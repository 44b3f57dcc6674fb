// The list splitter: the To and Cc lists of a mail cut into their addresses.
#include "mail/list_splitter.h"

#include <string_view>

#include "common/text.h"

namespace tenvo {

namespace {

constexpr const char* kOverflowMessage = "Esgotou capacidade de 100 itens no rol";

}  // namespace

AddressList split_address_list(const std::string& list, const std::string& separator) {
  AddressList split;

  // The separator is one character, which in UTF-8 may take several bytes; an empty one never matches.
  const std::string_view sep(separator.data(), char_bytes(separator, 0));
  const std::string walked = trim_right(list);
  std::string piece;

  // A piece longer than an entry's 250 characters is kept whole: a cut address would name another
  // mailbox, while a whole one is refused by the address check or the server.
  const auto close_piece = [&] {
    if (split.pieces.size() < static_cast<size_t>(kListEntries)) {
      split.pieces.push_back(trim(piece));
    } else {
      split.overflow = true;
      split.message = kOverflowMessage;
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
  return split;
}

}  // namespace tenvo
