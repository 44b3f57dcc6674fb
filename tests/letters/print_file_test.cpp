// Which letters go on paper: those whose borrower has no address, or whose address the program itself
// refused; never those that the mail server refused or that failed for any other reason.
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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(goes_on_paper(c.address_field, c.mail_result), c.on_paper)
        << "\"" << c.address_field << "\" " << c.mail_result;
  }
}

}  // namespace
}  // namespace tenvo
