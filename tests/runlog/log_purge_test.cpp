// The log purge against a real database: the callers' range, the selected keys deleted in groups with
// one statement and commit each while the selection is walked, other table codes left alone, a cancel,
// and the range on a database whose collation is not code order.
#include "runlog/log_purge.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/date.h"
#include "data/conversions.h"
#include "data/statement.h"
#include "support/collated_database.h"
#include "support/db_test.h"
#include "support/fake_console.h"

namespace tenvo {
namespace {

struct Entry {
  const char* table;
  const char* key;
  bool kept;
};

// The callers' range on 1 March of a leap year: 1 January 1990 to 60 days before, 1 January 2024.
const Date kFirstDate{1990, 1, 1};
const Date kLastDate = add_days(Date{2024, 3, 1}, -60);

const Entry kEntries[] = {
    {"AVISOS-AUT", "19891231_D-ERRO_000001", true},
    {"AVISOS-AUT", "19900101_ANIVER_0700_000001", false},
    {"AVISOS-AUT", "20231115_M-VENC_0830_000002", false},
    {"AVISOS-AUT", "20240101_D-ERRO_000001", false},
    {"AVISOS-AUT", "20240101_M-ATRA_2359_000001", false},
    {"AVISOS-AUT", "20240102_M-ATRA_0000_000001", true},
    {"AVISOS-AUT", "20240301_M-ATRA_0830_000001", true},
    {"AVISOS-AUX", "20240101_M-ATRA_0830_000001", true},
    {"OUTRA     ", "20000101_M-ATRA_0830_000001", true},
};

void store(test::TestDatabase& db, const Entry& e) {
  db.exec(std::string("INSERT INTO GRT003 (TgeCodTabe, TgeCodChav, TgeValCont) VALUES ('") + e.table +
          "', '" + e.key + "', 'valor')");
}

bool present(test::TestDatabase& db, const Entry& e) {
  return db.scalar(std::string("SELECT count(*) FROM GRT003 WHERE TgeCodTabe = '") + e.table +
                   "' AND TgeCodChav = '" + e.key + "'") == "1";
}

class LogPurgeTest : public test::DbTest {};

TEST_F(LogPurgeTest, CallersRangeDeletesTheSelectedEntriesInOneGroup) {
  ASSERT_EQ(date_parameter_text(kLastDate), "2024-01-01");
  for (const Entry& e : kEntries) store(db(), e);
  const long commits = database().counters().commits;
  const long reported = purge_run_log(database(), kFirstDate, kLastDate);
  long deleted = 0;
  for (const Entry& e : kEntries) {
    SCOPED_TRACE(std::string(e.table) + " " + e.key);
    EXPECT_EQ(present(db(), e), e.kept);  // read by another session: every deletion is committed
    if (!e.kept) ++deleted;
  }
  // Fewer keys than a group: one deletion and its commit.
  EXPECT_EQ(database().counters().commits - commits, 1);
  EXPECT_EQ(reported, deleted);
}

// More keys than two groups, among them keys with the characters an array literal quotes: every
// selected key goes, in three deletions with a commit each, and the walk reaches every group.
TEST_F(LogPurgeTest, ManyEntriesGoInGroupsOfAThousand) {
  db().exec(
      "INSERT INTO GRT003 (TgeCodTabe, TgeCodChav, TgeValCont) "
      "SELECT 'AVISOS-AUT', '20230101_M-ATRA_0830_' || lpad(n::text, 6, '0'), 'valor' "
      "FROM generate_series(1, 2497) AS n");
  const Entry odd[] = {
      {"AVISOS-AUT", "20231231_M-\"A,\\_0830_000001", false},
      {"AVISOS-AUT", "20231231_M-{A} _0830_000002", false},
      {"AVISOS-AUT", "20231231_M-A}{_0830_000003", false},
      {"AVISOS-AUT", "20240102_M-\"A,\\_0830_000001", true},
  };
  for (const Entry& e : odd) store(db(), e);
  for (const Entry& e : kEntries) store(db(), e);
  const long commits = database().counters().commits;
  const long executes = database().counters().executes;
  const long reported = purge_run_log(database(), kFirstDate, kLastDate);
  const long selected = 2497 + 3 + 4;  // the generated keys, the odd ones and those of kEntries
  EXPECT_EQ(reported, selected);
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GRT003 WHERE TgeCodChav LIKE '2023%'"), "0");
  for (const auto& entries : {std::vector<Entry>(std::begin(odd), std::end(odd)),
                              std::vector<Entry>(std::begin(kEntries), std::end(kEntries))}) {
    for (const Entry& e : entries) {
      SCOPED_TRACE(std::string(e.table) + " " + e.key);
      EXPECT_EQ(present(db(), e), e.kept);
    }
  }
  EXPECT_EQ(database().counters().commits - commits, 3);
  // Three deletions; the rest are the selection's own fetches, a few per thousand keys.
  EXPECT_LT(database().counters().executes - executes, 3 + 20);
}

TEST_F(LogPurgeTest, FirstDateAfterTheLastDeletesNothing) {
  for (const Entry& e : kEntries) store(db(), e);
  EXPECT_EQ(purge_run_log(database(), Date{2024, 1, 2}, Date{2024, 1, 1}), 0);
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GRT003"), std::to_string(std::size(kEntries)));
}

TEST_F(LogPurgeTest, YesStopsAfterTheEntryJustDeleted) {
  static const struct {
    bool yes;
    std::vector<std::string> left;
  } cases[] = {
      {true, {"20231115_M-VENC_0830_000002", "20240101_D-ERRO_000001", "20240101_M-ATRA_2359_000001"}},
      {false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yes ? "Yes" : "No");
    db().exec("DELETE FROM GRT003");
    size_t stored = 0;
    for (const Entry& e : kEntries) {
      if (std::string(e.table) == "AVISOS-AUT" && !e.kept) {
        store(db(), e);
        ++stored;
      }
    }
    FakeConsole fake;
    fake.escape_at_poll(1);  // the poll after the first deletion, in key order
    fake.answer(c.yes);
    ConsoleGuard guard(fake);
    const long deleted = purge_run_log(database(), kFirstDate, kLastDate);
    EXPECT_EQ(fake.questions, std::vector<std::string>{"Cancelar o programa? (S/N)"});
    std::vector<std::string> left;
    for (const auto& row :
         db().query("SELECT rtrim(TgeCodChav) FROM GRT003 ORDER BY TgeCodChav COLLATE \"C\"")) {
      left.push_back(row[0]);
    }
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(static_cast<size_t>(deleted), stored - left.size());
  }
}

// With a collation that skips blanks and punctuation the range would take keys that are not of its
// days; compared in code order it takes exactly the entries of its days.
class LogPurgeCollationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TENVO_SKIP_WITHOUT_DATABASE();
    db_ = std::make_unique<test::CollatedDatabase>(test::kBlankBlindLocale);
    data_.emplace(db_->conninfo());
  }
  void TearDown() override {
    data_.reset();
    db_.reset();
  }
  std::unique_ptr<test::CollatedDatabase> db_;
  std::optional<test::TestData> data_;
  Database& database() { return **data_; }
};

TEST_F(LogPurgeCollationTest, RangeHoldsTheKeysOfItsDaysOnly) {
  // "2024010_1..." reads as "20240101..." once "_" is skipped; it is no key of 1 January.
  const Entry foreign{"AVISOS-AUT", "2024010_1_M-ATRA_0830_00001", true};
  ASSERT_EQ(db_->scalar(std::string("SELECT '") + foreign.key + "'::char(30) <= '20240101_" +
                        std::string(21, 'Z') + "'::char(30)"),
            "t");  // the database's own comparison would take it
  store(*db_, foreign);
  for (const Entry& e : kEntries) store(*db_, e);
  purge_run_log(database(), kFirstDate, kLastDate);
  EXPECT_TRUE(present(*db_, foreign));
  for (const Entry& e : kEntries) {
    SCOPED_TRACE(std::string(e.table) + " " + e.key);
    EXPECT_EQ(present(*db_, e), e.kept);
  }
}

}  // namespace
}  // namespace tenvo
