// Which letters go on paper: those whose borrower has no address, whose address the program itself
// refused, or every address of which the server refused at RCPT; never those that failed otherwise.
#include "letters/print_file.h"

#include <gtest/gtest.h>

#include <string>

namespace tenvo {
namespace {

TEST(PrintFileTest, GoesOnPaper) {
  static const struct {
    const char* address_field;
    int mail_result;
    bool on_paper;
    bool refused_at_recipient = false;
  } cases[] = {
      {"", 0, true},
      {"                                                  ", 0, true},
      {"ana@example.org", 0, false},
      {"ana.example.org", 553, true},                     // refused by the program: no "@"
      {"ana@example.org;bruno example.org", 553, true},   // one of two refused
      {"ana@example.org;;bruno@example.org", 553, true},  // an empty piece between two is refused too
      {"ana@example.org", 553, false},                    // the server's own 553
      {"ana@example.org;bruno@example.org", 553, false},
      {"ana.example.org", 550, false},  // not refused before the server: no 553
      {"ana@example.org", 7, false},
      {"ana@example.org", 550, true, true},  // the server refused every address at RCPT
      {"ana@example.org;bruno@example.org", 553, true, true},
      {"ana@example.org", 550, false},  // a 550 elsewhere (MAIL, after the data)
  };
  for (const auto& c : cases) {
    MailResult mail{c.mail_result, "", c.refused_at_recipient};
    EXPECT_EQ(goes_on_paper(c.address_field, mail), c.on_paper)
        << "\"" << c.address_field << "\" " << c.mail_result << " " << c.refused_at_recipient;
  }
}

}  // namespace
}  // namespace tenvo
