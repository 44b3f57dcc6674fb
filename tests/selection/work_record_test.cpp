// The work record's layout without a database: the stored texts column by column, what reads back
// from them, and the records that do not fit.
#include "selection/work_record.h"

#include <gtest/gtest.h>

#include <string>

namespace tenvo {
namespace {

// Renders work records as key and body texts, reads them back and compares, and checks which
// records fits() accepts. The key is borrower, tombo and loan number in 14, 6 and 10 columns; the
// body is the due date twice, the document number in 6 columns, the fine factor in 3 and the
// period type in 1. Reading goes by these positions, so a number too wide for its columns would
// shift what follows.
TEST(WorkRecordTest, StoredTextsReadBackAsWritten) {
  static const struct {
    WorkRecord record;
    const char* key;
    const char* body;
  } cases[] = {
      {{"000123", 345, 17, {2024, 2, 26}, 12, 0, "D"},
       "000123           345        17",
       "26/02/202426/02/2024    120,0D"},
      {{"A-77          ", 7, 1234567890, {2024, 12, 31}, 999999, 1.5, "H"},
       "A-77               71234567890",
       "31/12/202431/12/20249999991,5H"},
      {{"12345678901234", 999999, 5, {2025, 1, 1}, 1, 2, " "},
       "12345678901234999999         5",
       "01/01/202501/01/2025     12,0 "},
      // Too wide for its decimal: written whole.
      {{"B", 1, 1, {2024, 3, 5}, 3, 15, "D"},
       "B                  1         1",
       "05/03/202405/03/2024     3 15D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.record.key(), c.key);
    EXPECT_EQ(c.record.body(), c.body);
    EXPECT_TRUE(c.record.fits());
    // Read back from the column's blank-filled texts, as the database returns them.
    const WorkRecord back = WorkRecord::read(std::string(c.key) + std::string(5, ' '),
                                             std::string(c.body) + std::string(220, ' '));
    // The borrower is compared through the key, which fills it to 14 columns, so blanks after the
    // code make no difference.
    EXPECT_EQ(back.key(), c.record.key());
    EXPECT_EQ(back.body(), c.record.body());
    EXPECT_EQ(back.tombo, c.record.tombo);
    EXPECT_EQ(back.loan_number, c.record.loan_number);
    EXPECT_EQ(back.due_date, c.record.due_date);
    EXPECT_EQ(back.document_number, c.record.document_number);
    // The factors here have one decimal at most, which is as much as the three columns keep.
    EXPECT_DOUBLE_EQ(back.fine_factor, c.record.fine_factor);
    EXPECT_EQ(back.loan_period_type, c.record.loan_period_type);
  }
}

TEST(WorkRecordTest, LongLoanNumberRunsOnIntoTheSpareKeyWidth) {
  // Fifteen digits bring the key to 14 + 6 + 15 = 35 characters, the width the test above pads to.
  // Reading must take all of them, since ten columns alone would give 1234567890.
  const WorkRecord record{"000123", 5, 123456789012345, {2024, 3, 5}, 1, 0, "D"};
  EXPECT_TRUE(record.fits());
  EXPECT_EQ(WorkRecord::read(record.key(), record.body()).loan_number, 123456789012345);
}

TEST(WorkRecordTest, NumbersWithoutRoomDoNotFit) {
  // Each record breaks one limit: seven digits in six columns, a 15-character borrower, or a
  // 17-digit loan number that makes the key 37 characters long.
  static const struct {
    const char* what;
    WorkRecord record;
  } errors[] = {
      {"tombo", {"000123", 1234567, 1, {2024, 3, 5}, 1, 0, "D"}},
      {"document", {"000123", 5, 1, {2024, 3, 5}, 1234567, 0, "D"}},
      {"key", {"000123", 5, 12345678901234567, {2024, 3, 5}, 1, 0, "D"}},
      {"borrower", {"123456789012345", 5, 1, {2024, 3, 5}, 1, 0, "D"}},
  };
  for (const auto& e : errors) EXPECT_FALSE(e.record.fits()) << e.what;
}

}  // namespace
}  // namespace tenvo
