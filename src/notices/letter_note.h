// One letter as the night's report names it: whose it was, where it went, and why it did not go. The
// notice and birthday steps collect these for the letters that failed and for those a rerun skipped.
#pragma once

#include <string>

namespace tenvo {

struct LetterNote {
  std::string borrower_code;  // trimmed
  std::string name;           // as the borrower table has it, trimmed
  std::string addresses;      // the address list as read, trimmed
  int code = 0;               // the mail's result code; 0 for a letter skipped as already sent
  std::string reason;         // the error text as the run log has it; empty for a skipped letter
};

}  // namespace tenvo
