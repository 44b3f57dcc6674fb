// The library as its letters and greetings present it: the parameter row (CPT005, ParCod 1) with the
// city, the responsible librarian, the CRB number and the sender's address, and the sender's name each
// kind of mail shows.
// Suite procedures carried here: the parameter row of PABP119 and PABP310.
#pragma once

#include <string>

#include "data/row_loops.h"
#include "notices/notice_kind.h"

namespace tenvo {

// The parameter row as read; all blank without one.
struct LibraryParameters {
  std::string city;
  std::string responsible;
  std::string crb_number;
  std::string sender_address;
};

// Reads the parameter row, polling `cancel` once after it.
LibraryParameters read_library_parameters(CancelFlag& cancel);
// The responsible as a letter's signature and the sender's name show it: "Biblioteca " when blank.
std::string responsible_or_library(const std::string& responsible);
// The sender's name of a kind's mails: the institution's registered name, the kind's joint, the
// responsible (as responsible_or_library gives it) and " CRB: " with the number.
std::string sender_name(MailKind kind, const std::string& registered_name, const std::string& responsible,
                        const std::string& crb_number);

}  // namespace tenvo
