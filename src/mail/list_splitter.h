// The list splitter: cuts an address list into its pieces on a separator character.
// Suite procedures carried here: PGSP060 split_address_list.
#pragma once

#include <string>
#include <vector>

namespace tenvo {

inline constexpr int kListEntries = 100;

// The pieces of a list, in list order.
struct AddressList {
  std::vector<std::string> pieces;  // at most kListEntries, trimmed
  bool overflow = false;            // there were more: the rest are left out
  std::string message;              // why, when they overflowed
};

// A separator always closes a piece (even an empty one), the end of the list only a non-blank one.
AddressList split_address_list(const std::string& list, const std::string& separator);

}  // namespace tenvo
