/*
 * Stores letter lines in the test database and checks the text birthday_letter_text builds from
 * them. The lines of the requested letter are joined in sequence, each ended by CRLF, and a letter
 * with no lines gets a fixed greeting.
 */
#include <gtest/gtest.h>

#include "run/run_driver.h"
#include "support/db_test.h"
#include "support/fake_console.h"

namespace tenvo {
namespace {

class BirthdayLetterTextTest : public test::DbTest {
 protected:
  std::string text_of(int letter) {
    CancelFlag cancel(database());
    return birthday_letter_text(cancel, letter);
  }
};

// Takes at most 80 bytes: a longer text would wrap the unsigned subtraction.
std::string line80(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

TEST_F(BirthdayLetterTextTest, FirstLineLosesLeadingBlanksLaterLinesKeepTheirs) {
  db().exec(
      "INSERT INTO ABT0311 (CarNro, CadNroSeq, CadDescric) VALUES "
      "(7, 1, '   Querido leitor,'), (7, 2, '   Feliz aniversario!'), (7, 3, ''), (8, 1, 'outra carta')");
  // The first line is padded before its blanks go: 80 less 3 leaves 77, the 15 of the text and 62
  // blanks.
  EXPECT_EQ(text_of(7), "Querido leitor," + std::string(62, ' ') + "\r\n" + line80("   Feliz aniversario!") +
                            "\r\n" + std::string(80, ' ') + "\r\n");
}

TEST_F(BirthdayLetterTextTest, BlankFirstLineLeavesTheTextStartingWithALineEnd) {
  db().exec("INSERT INTO ABT0311 (CarNro, CadNroSeq, CadDescric) VALUES (7, 1, ''), (7, 2, 'Parabens')");
  // All 80 blanks of the first line are leading ones, so only its CRLF remains.
  EXPECT_EQ(text_of(7), "\r\n" + line80("Parabens") + "\r\n");
}

TEST_F(BirthdayLetterTextTest, LetterWithoutLinesGivesTheDefaultGreeting) {
  EXPECT_EQ(text_of(9), "Parabéns pelo seu aniversário\r\n");
}

}  // namespace
}  // namespace tenvo
