// The list splitter: cuts an address list into its pieces on a separator character.
// Suite procedures carried here: PGSP060 split_address_list.
#pragma once

#include <array>
#include <string>

namespace tenvo {

inline constexpr int kListEntries = 100;

// Pieces, trimmed, from entry 0 on; a separator always closes a piece (even an empty one), the end of
// the list only a non-blank one. More than 100 pieces set the overflow flag "S" and the message.
void split_address_list(const std::string& list, const std::string& separator,
                        std::array<std::string, kListEntries>& entries, int& count,
                        std::string& overflow_flag, std::string& message);

}  // namespace tenvo
