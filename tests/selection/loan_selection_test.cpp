// Loan selection against a real database: the day windows of the two runs, the filters, the walk over
// the units, the work record laid out column by column, duplicates, the transaction codes, bad data, and
// the key order on a database whose collation is not code order.
#include "selection/loan_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/date.h"
#include "common/text.h"
#include "data/conversions.h"
#include "support/collated_database.h"
#include "support/db_test.h"
#include "support/fake_console.h"

namespace tenvo {
namespace {

const Date kEmission{2024, 5, 10};  // a Friday
const std::string kAllBorrowers(14, ' ');
const std::string kStation = "ESTACAO-01";

// One lent copy of the test library; the loan row in EMT012 is added with it.
struct Copy {
  long long loan;
  std::string borrower;
  long long tombo;
  long long document;
  std::string due;  // "yyyy-mm-dd hh:mm:ss"
  int unit = 1;
  std::string returned = "N";
  std::string period = "D";
};

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

void add_unit(test::TestDatabase& db, int unit) {
  db.exec("INSERT INTO T0048 (UndCod, UndNomComp) VALUES (" + std::to_string(unit) + ", 'Unidade')");
}

void add_copy(test::TestDatabase& db, const Copy& c) {
  db.exec("INSERT INTO EMT012 (EptNroSequ, UsbCod) VALUES (" + std::to_string(c.loan) + ", " +
          quoted(c.borrower) + ") ON CONFLICT DO NOTHING");
  db.exec(
      "INSERT INTO ABT019 (EptNroSequ, EpiNroTomb, DocNro, UndCod, DoeNroSequ, EpiIndDevo, EpiDatDevP, "
      "EpiTipPraz) VALUES (" +
      std::to_string(c.loan) + ", " + std::to_string(c.tombo) + ", " + std::to_string(c.document) + ", " +
      std::to_string(c.unit) + ", 1, " + quoted(c.returned) + ", " + quoted(c.due) + ", " + quoted(c.period) +
      ")");
}

// The copy's location (T0049), for copy 1 of the document in the unit.
void add_location(test::TestDatabase& db, long long document, int unit, int location) {
  db.exec("INSERT INTO T0049 (DocNro, UndCod, DoeNroSequ, LocCod) VALUES (" + std::to_string(document) +
          ", " + std::to_string(unit) + ", 1, " + std::to_string(location) + ")");
}

// The volume's category (T0050) and, unless field is null, the category row (ABT021) with that field.
void add_category(test::TestDatabase& db, long long document, int unit, int category, const char* field) {
  db.exec("INSERT INTO T0050 (DocNro, UndCod, DoeNroSequ, DvoNroVolu, DvoNroTomo, CaeCod) VALUES (" +
          std::to_string(document) + ", " + std::to_string(unit) + ", 1, 0, 0, " + std::to_string(category) +
          ")");
  if (field != nullptr) {
    db.exec("INSERT INTO ABT021 (CaeCod, CaeCampo1L) VALUES (" + std::to_string(category) + ", " +
            quoted(field) + ")");
  }
}

struct Record {
  std::string key;   // up to its last digit: the 30 characters of the layout, more for a long loan number
  std::string body;  // the 30 characters of the layout
  long long tombo() const { return text_to_integer(substr_chars(key, 14, 6)); }
};

// The work records of a transaction code in code order, as the letter composer walks them.
std::vector<Record> records(test::TestDatabase& db, const std::string& transaction_code) {
  std::vector<Record> out;
  for (const auto& row :
       db.query("SELECT G01CodChav, G01DesCont FROM GST018 WHERE G01TrnCod = " + quoted(transaction_code) +
                " ORDER BY G01TrnCod, G01CodChav COLLATE \"C\"")) {
    out.push_back({trim_right(row[0]), substr_chars(row[1], 0, 30)});
  }
  return out;
}

std::vector<long long> tombos(const std::vector<Record>& list) {
  std::vector<long long> out;
  for (const Record& r : list) out.push_back(r.tombo());
  return out;
}

void overdue_run(Database& data, const Date& emission, const std::string& station = kStation) {
  clear_work_records(data, station);
  select_loans(data, kAllBorrowers, 1, 9999, emission, "M-ATRA", 0, 0, station);
}

void reminder_run(Database& data, const Date& emission, const std::string& station = kStation) {
  clear_work_records(data, station);
  select_loans(data, kAllBorrowers, 0, 0, emission, "M-VENC", 0, 0, station);
}

bool contains(const std::vector<long long>& list, long long value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

class LoanSelectionTest : public test::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped()) return;
    add_unit(db(), 1);
  }
};

TEST_F(LoanSelectionTest, DayWindowsOfTheOverdueAndTheReminderRun) {
  static const struct {
    int days_before;  // the due day, counted back from the emission date
    const char* time;
    bool overdue;
    bool reminder;
  } cases[] = {
      {1, "00:00:00", true, false},      {1, "09:00:00", true, false},   {1, "23:59:59", true, false},
      {0, "00:00:00", false, false},  // the reminder window opens at 00:00:01; 0 days late
      {0, "00:00:01", false, true},      {0, "09:00:00", false, true},  // fetched by the overdue query, 0
                                                                        // days late
      {0, "23:59:59", false, true},      {-1, "00:00:00", false, false}, {9999, "12:00:00", true, false},
      {10000, "12:00:00", false, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Date due = add_days(kEmission, -cases[i].days_before);
    add_copy(db(), {.loan = static_cast<long long>(i) + 1,
                    .borrower = "B1",
                    .tombo = static_cast<long long>(i) + 1,
                    .document = 1,
                    .due = date_parameter_text(due) + " " + cases[i].time});
  }
  overdue_run(database(), kEmission);
  const std::vector<long long> overdue = tombos(records(db(), kStation));
  reminder_run(database(), kEmission);
  const std::vector<long long> reminder = tombos(records(db(), kStation));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::to_string(cases[i].days_before) + " days before at " + cases[i].time);
    EXPECT_EQ(contains(overdue, static_cast<long long>(i) + 1), cases[i].overdue);
    EXPECT_EQ(contains(reminder, static_cast<long long>(i) + 1), cases[i].reminder);
  }
}

TEST_F(LoanSelectionTest, ReturnedFlagBorrowerAndLocationFilters) {
  // Tombo 1: Ana, no T0049 row; 2: Ana at location 5; 3: Bia at location 7; 4-6: Ana, not "N".
  add_copy(db(), {.loan = 1, .borrower = "ANA", .tombo = 1, .document = 1, .due = "2024-05-01 10:00:00"});
  add_copy(db(), {.loan = 1, .borrower = "ANA", .tombo = 2, .document = 2, .due = "2024-05-01 10:00:00"});
  add_location(db(), 2, 1, 5);
  add_copy(db(), {.loan = 2, .borrower = "BIA", .tombo = 3, .document = 3, .due = "2024-05-01 10:00:00"});
  add_location(db(), 3, 1, 7);
  add_copy(db(), {.loan = 1,
                  .borrower = "ANA",
                  .tombo = 4,
                  .document = 1,
                  .due = "2024-05-01 10:00:00",
                  .returned = "S"});
  add_copy(db(), {.loan = 1,
                  .borrower = "ANA",
                  .tombo = 5,
                  .document = 1,
                  .due = "2024-05-01 10:00:00",
                  .returned = " "});
  add_copy(db(), {.loan = 1,
                  .borrower = "ANA",
                  .tombo = 6,
                  .document = 1,
                  .due = "2024-05-01 10:00:00",
                  .returned = "n"});
  static const struct {
    const char* borrower;
    int location;
    std::vector<long long> expected;
  } cases[] = {
      {"", 0, {1, 2, 3}}, {"ANA", 0, {1, 2}}, {"BIA", 0, {3}}, {"", 5, {2}},
      {"", 7, {3}},       {"ANA", 7, {}},     {"", 9, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("borrower '") + c.borrower + "' location " + std::to_string(c.location));
    clear_work_records(database(), kStation);
    select_loans(database(), c.borrower, 1, 9999, kEmission, "M-ATRA", 0, c.location, kStation);
    EXPECT_EQ(tombos(records(db(), kStation)), c.expected);
  }
}

TEST_F(LoanSelectionTest, UnitsAreWalkedInOrderAndUnknownUnitsNeverSelected) {
  add_unit(db(), 3);
  add_unit(db(), 2);
  for (int unit = 1; unit <= 4; ++unit) {  // unit 4 has no T0048 row
    add_copy(db(), {.loan = unit,
                    .borrower = "B1",
                    .tombo = unit * 10,
                    .document = 1,
                    .due = "2024-05-01 10:00:00",
                    .unit = unit});
  }
  static const struct {
    int unit;
    std::vector<long long> expected;
  } cases[] = {{0, {10, 20, 30}}, {2, {20}}, {4, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE("unit " + std::to_string(c.unit));
    clear_work_records(database(), kStation);
    select_loans(database(), kAllBorrowers, 1, 9999, kEmission, "M-ATRA", c.unit, 0, kStation);
    EXPECT_EQ(tombos(records(db(), kStation)), c.expected);
  }

  // Polls come after each loan row and after each unit: unit 1's copy (1), unit 1 (2), unit 2's copy (3).
  // A Yes at the third stops there, so only a walk in ascending order leaves units 1 and 2 written.
  FakeConsole fake;
  fake.escape_at_poll(3);
  fake.answer(true);
  ConsoleGuard guard(fake);
  clear_work_records(database(), kStation);
  select_loans(database(), kAllBorrowers, 1, 9999, kEmission, "M-ATRA", 0, 0, kStation);
  EXPECT_EQ(fake.questions, std::vector<std::string>{"Cancelar o programa? (S/N)"});
  EXPECT_EQ(tombos(records(db(), kStation)), (std::vector<long long>{10, 20}));  // read by another session
}

TEST_F(LoanSelectionTest, WorkRecordLaidOutColumnByColumn) {
  add_copy(db(), {.loan = 7,
                  .borrower = "JOAO",
                  .tombo = 42,
                  .document = 123,
                  .due = "2024-05-03 14:30:00",
                  .period = "H"});
  add_category(db(), 123, 1, 1, "1,5 reais por dia");
  add_copy(db(), {.loan = 9876543210,
                  .borrower = "JOÃO DA SILVA",
                  .tombo = 999999,
                  .document = 999999,
                  .due = "2024-04-30 00:00:00",
                  .period = " "});
  add_copy(
      db(),
      {.loan = 1, .borrower = "12345678901234", .tombo = 1, .document = 5, .due = "2023-12-31 23:59:59"});
  overdue_run(database(), kEmission);
  const std::vector<Record> got = records(db(), kStation);
  static const struct {
    const char* key;
    const char* body;
  } expected[] = {
      // borrower 1-14 | tombo 15-20 | loan 21-30       dates 1-10, 11-20 | document 21-26 | factor | type
      {"12345678901234     1         1", "31/12/202331/12/2023     50,0D"},
      {"JOAO              42         7", "03/05/202403/05/2024   1231,5H"},
      {"JOÃO DA SILVA 9999999876543210", "30/04/202430/04/20249999990,0 "},
  };
  ASSERT_EQ(got.size(), std::size(expected));
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(expected[i].key);
    EXPECT_EQ(got[i].key, expected[i].key);
    EXPECT_EQ(got[i].body, expected[i].body);
    EXPECT_EQ(substr_chars(got[i].body, 0, 10), substr_chars(got[i].body, 10, 10));
  }
}

TEST_F(LoanSelectionTest, FineFactorFromTheCategoryField) {
  static const struct {
    bool has_volume;     // a T0050 row
    const char* field;   // the ABT021 field; null: no ABT021 row
    const char* factor;  // columns 27-29 of the body
  } cases[] = {
      {false, nullptr, "0,0"}, {true, nullptr, "0,0"}, {true, "1,5", "1,5"}, {true, "2", "2,0"},
      {true, "15", " 15"},     {true, "1,55", "1,5"},  {true, "100", "100"}, {true, "", "0,0"},
      {true, "abc", "0,0"},    {true, "x,5", "0,0"},   {true, " 3", "3,0"},  {true, "-1", " -1"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const long long document = static_cast<long long>(i) + 1;
    add_copy(
        db(),
        {.loan = 1, .borrower = "B1", .tombo = document, .document = document, .due = "2024-05-01 10:00:00"});
    if (cases[i].has_volume) add_category(db(), document, 1, static_cast<int>(document), cases[i].field);
  }
  overdue_run(database(), kEmission);
  const std::vector<Record> got = records(db(), kStation);
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].field ? std::string("field '") + cases[i].field + "'" : "no category");
    EXPECT_EQ(got[i].tombo(), static_cast<long long>(i) + 1);
    EXPECT_EQ(substr_chars(got[i].body, 26, 3), cases[i].factor);
  }
}

TEST_F(LoanSelectionTest, OneRecordPerCopyAndNoneTwice) {
  // Two location rows and two category rows make the query return the copy four times.
  add_copy(db(), {.loan = 1, .borrower = "B1", .tombo = 1, .document = 1, .due = "2024-05-01 10:00:00"});
  add_location(db(), 1, 1, 0);
  add_location(db(), 1, 1, 0);
  add_category(db(), 1, 1, 1, "2");
  db().exec("INSERT INTO ABT021 (CaeCod, CaeCampo1L) VALUES (1, '2')");
  add_copy(db(), {.loan = 2, .borrower = "B2", .tombo = 2, .document = 2, .due = "2024-05-02 10:00:00"});
  overdue_run(database(), kEmission);
  const std::vector<Record> first = records(db(), kStation);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].body, "01/05/202401/05/2024     12,0D");

  // Without the clearing, the second selection finds every key taken and writes nothing.
  select_loans(database(), kAllBorrowers, 1, 9999, kEmission, "M-ATRA", 0, 0, kStation);
  const std::vector<Record> second = records(db(), kStation);
  ASSERT_EQ(second.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(second[i].key, first[i].key);
    EXPECT_EQ(second[i].body, first[i].body);
  }
}

// Many copies: the records go to the server many to a statement, in several groups, and every copy
// gets its own record, the last ones (after the last full statement) included.
TEST_F(LoanSelectionTest, ManyCopiesEachGetTheirRecord) {
  constexpr int kCopies = 1234;
  db().exec(
      "INSERT INTO EMT012 (EptNroSequ, UsbCod) SELECT n, 'B' || lpad(n::text, 5, '0') "
      "FROM generate_series(1, " +
      std::to_string(kCopies) + ") AS n");
  db().exec(
      "INSERT INTO ABT019 (EptNroSequ, EpiNroTomb, DocNro, UndCod, DoeNroSequ, EpiIndDevo, EpiDatDevP, "
      "EpiTipPraz) SELECT n, n, n, 1, 1, 'N', '2024-05-01 10:00:00', 'D' "
      "FROM generate_series(1, " +
      std::to_string(kCopies) + ") AS n");
  overdue_run(database(), kEmission);
  const std::vector<Record> selected = records(db(), kStation);
  ASSERT_EQ(selected.size(), static_cast<size_t>(kCopies));
  for (int k = 1; k <= kCopies; ++k) {
    SCOPED_TRACE(k);
    const Record& record = selected[static_cast<size_t>(k - 1)];
    EXPECT_EQ(record.tombo(), k);
    EXPECT_EQ(substr_chars(record.key, 0, 6),
              "B" + std::string(5 - std::to_string(k).size(), '0') + std::to_string(k));
    EXPECT_EQ(record.body.substr(0, 20), "01/05/202401/05/2024");
  }
}

TEST_F(LoanSelectionTest, TransactionCodesKeepTheirRowsApart) {
  const std::string station_a = "ESTACAO-NUMERO-1";  // 16 characters, as long as a code gets
  const std::string station_b = "ESTACAO-NUMERO-2";
  add_copy(db(), {.loan = 1, .borrower = "B1", .tombo = 1, .document = 1, .due = "2024-05-01 10:00:00"});
  add_copy(db(), {.loan = 2, .borrower = "B2", .tombo = 2, .document = 2, .due = "2024-05-10 10:00:00"});
  overdue_run(database(), kEmission, station_a);
  reminder_run(database(), kEmission, station_b);
  EXPECT_EQ(tombos(records(db(), station_a)), std::vector<long long>{1});
  EXPECT_EQ(tombos(records(db(), station_b)), std::vector<long long>{2});

  clear_work_records(database(), station_a);
  EXPECT_TRUE(records(db(), station_a).empty());
  EXPECT_EQ(tombos(records(db(), station_b)), std::vector<long long>{2});

  // The same keys under another code are no duplicates.
  overdue_run(database(), kEmission, station_b);
  select_loans(database(), kAllBorrowers, 0, 0, kEmission, "M-VENC", 0, 0, station_a);
  EXPECT_EQ(tombos(records(db(), station_a)), std::vector<long long>{2});
  EXPECT_EQ(tombos(records(db(), station_b)), std::vector<long long>{1});
}

TEST_F(LoanSelectionTest, BadDataNeitherCrashesNorLosesACopySilently) {
  db().exec(
      "ALTER TABLE ABT019 ALTER EpiDatDevP DROP NOT NULL;"
      "ALTER TABLE ABT019 ALTER EptNroSequ TYPE numeric(15);"
      "ALTER TABLE EMT012 ALTER EptNroSequ TYPE numeric(15)");
  add_copy(db(), {.loan = 1, .borrower = "B1", .tombo = 1, .document = 1, .due = "2024-05-01 10:00:00"});
  add_copy(db(), {.loan = 2, .borrower = "B1", .tombo = 2, .document = 1, .due = "0001-01-01 00:00:00"});
  add_copy(db(), {.loan = 3, .borrower = "B1", .tombo = 3, .document = 1, .due = "2024-05-01 10:00:00"});
  db().exec("UPDATE ABT019 SET EpiDatDevP = NULL WHERE EpiNroTomb = 3");
  add_copy(db(),
           {.loan = 4, .borrower = "B1", .tombo = 1234567, .document = 1, .due = "2024-05-01 10:00:00"});
  add_copy(db(),
           {.loan = 5, .borrower = "B1", .tombo = 5, .document = 7654321, .due = "2024-05-01 10:00:00"});
  add_copy(
      db(),
      {.loan = 123456789012345, .borrower = "B1", .tombo = 6, .document = 1, .due = "2024-05-01 10:00:00"});
  add_copy(db(), {.loan = 7, .borrower = "B1", .tombo = 7, .document = 7, .due = "2024-05-01 10:00:00"});
  add_category(db(), 7, 1, 7, "um e meio");

  FakeConsole fake;
  ConsoleGuard guard(fake);
  overdue_run(database(), kEmission);
  const std::vector<Record> got = records(db(), kStation);
  // No due date: late by no count. Too wide for its columns: left out and shown. A long loan number runs
  // on into the key column's spare width, where the letters do not read it.
  ASSERT_EQ(tombos(got), (std::vector<long long>{1, 6, 7}));
  EXPECT_EQ(got[1].key, "B1                 6123456789012345");
  EXPECT_EQ(got[2].body, "01/05/202401/05/2024     70,0D");
  ASSERT_EQ(fake.error_boxes.size(), 2u);
  EXPECT_NE(fake.error_boxes[0].find("Tombo 5 do usuário B1 (empréstimo 5, documento 7654321)"),
            std::string::npos)
      << fake.error_boxes[0];
  EXPECT_NE(fake.error_boxes[1].find("Tombo 1234567 do usuário B1 (empréstimo 4, documento 1)"),
            std::string::npos)
      << fake.error_boxes[1];
}

// A database whose collation ignores blanks and punctuation would interleave borrowers "A" and "A1";
// the keys must still come out grouped and in tombo order when read in code order.
class LoanSelectionCollationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TENVO_SKIP_WITHOUT_DATABASE();
    db_ = std::make_unique<test::CollatedDatabase>(test::kBlankBlindLocale);
    data_.emplace(db_->conninfo());
    add_unit(*db_, 1);
  }
  void TearDown() override {
    data_.reset();
    db_.reset();
  }
  std::unique_ptr<test::CollatedDatabase> db_;
  std::optional<test::TestData> data_;
  Database& database() { return **data_; }
};

TEST_F(LoanSelectionCollationTest, BorrowersRecordsStayTogetherInCodeOrder) {
  add_copy(*db_, {.loan = 1, .borrower = "A", .tombo = 123, .document = 1, .due = "2024-05-01 10:00:00"});
  add_copy(*db_, {.loan = 1, .borrower = "A", .tombo = 9, .document = 1, .due = "2024-05-01 10:00:00"});
  add_copy(*db_, {.loan = 2, .borrower = "A1", .tombo = 5, .document = 1, .due = "2024-05-01 10:00:00"});
  add_copy(*db_, {.loan = 3, .borrower = "A-B", .tombo = 1, .document = 1, .due = "2024-05-01 10:00:00"});
  overdue_run(database(), kEmission);

  // The database's own order really does split borrower A, or this test would prove nothing.
  std::vector<std::string> own_order;
  for (const auto& row :
       db_->query("SELECT rtrim(substr(G01CodChav, 1, 14)) FROM GST018 ORDER BY G01CodChav")) {
    own_order.push_back(row[0]);
  }
  ASSERT_NE(own_order, (std::vector<std::string>{"A", "A", "A-B", "A1"}));

  std::vector<std::string> code_order;
  for (const Record& r : records(*db_, kStation)) code_order.push_back(trim(substr_chars(r.key, 0, 14)));
  EXPECT_EQ(code_order, (std::vector<std::string>{"A", "A", "A-B", "A1"}));
  EXPECT_EQ(tombos(records(*db_, kStation)), (std::vector<long long>{9, 123, 1, 5}));
}

}  // namespace
}  // namespace tenvo
