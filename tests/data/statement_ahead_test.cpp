// Lookups sent ahead: several queries share one round trip, and each later fetch of the same statement
// with the same values takes its answer, with the outcome it would have had when asked on its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "data/row_loops.h"
#include "data/statement.h"
#include "support/db_test.h"
#include "support/fake_console.h"

namespace tenvo {
namespace {

using test::DbTest;

// Both lookup() and send_lookup_ahead() go through this one definition, since an answer is matched
// by statement and values. The table list names what the query reads, and a write to GST017 makes
// its waiting answers stale.
const StatementDef kSetting{"TESTP101",
                            "testp101_setting",
                            "SELECT CfgCod, CfgValCont FROM GST017 WHERE CfgCod = ? ORDER BY CfgCod",
                            StatementKind::Read,
                            {"GST017"},
                            {text_binding(10), text_binding(90)},
                            {text_binding(10)}};

const StatementDef kInsertSetting{"TESTP101",
                                  "testp101_insert_setting",
                                  "INSERT INTO GST017 (CfgCod, CfgValCont) VALUES (?, ?)",
                                  StatementKind::Insert,
                                  {"GST017"},
                                  {},
                                  {text_binding(10), text_binding(90)}};

// Writes only GRT003, which kSetting does not read, so running it must leave a waiting lookup
// answer in place.
const StatementDef kInsertEntry{"TESTP101",
                                "testp101_insert_entry",
                                "INSERT INTO GRT003 (TgeCodTabe, TgeCodChav, TgeValCont) VALUES (?, ?, ?) "
                                "ON CONFLICT DO NOTHING",
                                StatementKind::Insert,
                                {"GRT003"},
                                {},
                                {text_binding(10), text_binding(30), text_binding(200)}};

// SCRATCH exists only inside the failure test, which creates it, has this query declared and then
// drops it.
const StatementDef kScratch{"TESTP101",          "testp101_scratch", "SELECT n FROM SCRATCH WHERE n = ?",
                            StatementKind::Read, {"SCRATCH"},        {integer_binding()},
                            {integer_binding()}};

const StatementDef kNumbers{"TESTP101",
                            "testp101_numbers",
                            "SELECT n, 'v' || n FROM generate_series(1, ?) AS n ORDER BY n",
                            StatementKind::Read,
                            {},
                            {integer_binding(), text_binding(12)},
                            {integer_binding()},
                            /*in_batches=*/true};

// The setting's value, or "<none>".
std::string lookup(Database& data, const std::string& key) {
  // Stays as it is when the key has no row, because first_row() then never calls the body.
  std::string value = "<none>";
  CancelFlag cancel(data);
  Statement st(data, kSetting);
  st.set(1, key);
  first_row(st, cancel, [&] { value = trim(st.text(2)); });
  return value;
}

// The statement is gone when this returns. The answer waits in the database object, where a new
// Statement with the same definition and key picks it up.
void send_lookup_ahead(Database& data, const std::string& key) {
  Statement st(data, kSetting, kSendAheadOnly);
  st.set(1, key);
  st.send_ahead();
}

long trips(Database& data) {
  return data.round_trips();
}

// Each test starts with three settings stored, the lookup already declared on the connection and
// no write pending.
class StatementAheadTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // A skip raised in the base SetUp() only returns from that function, so it has to be checked
    // again before the database is used.
    if (IsSkipped()) return;
    db().exec("INSERT INTO GST017 VALUES ('A', 'um'), ('B', 'dois'), ('C', 'três')");
    lookup(database(), "A");  // connects and declares the lookup, which only then can go ahead
  }
  void TearDown() override {
    database().drop_answers_ahead();
    DbTest::TearDown();
  }
};

TEST_F(StatementAheadTest, LookupsSentAheadShareOneRoundTripAndReadTheSame) {
  const std::vector<std::string> keys = {"C", "NOPE", "A", "C"};
  std::vector<std::string> asked;
  for (const std::string& key : keys) asked.push_back(lookup(database(), key));

  // Read after the baseline lookups, so that their own executes stay out of the difference.
  const long executes = database().counters().executes;
  for (const std::string& key : keys) send_lookup_ahead(database(), key);
  // An execute counts when it is sent, not when it is fetched, and the repeated "C" is sent twice
  // rather than merged.
  EXPECT_EQ(database().counters().executes - executes, 4);
  const long before = trips(database());
  for (size_t k = 0; k < keys.size(); ++k) {
    SCOPED_TRACE(keys[k]);
    EXPECT_EQ(lookup(database(), keys[k]), asked[k]);
  }
  // The counter was read after the sends, so this one trip is the wait for the answers, shared by
  // all four fetches.
  EXPECT_EQ(trips(database()) - before, 1);
  EXPECT_EQ(database().counters().executes - executes, 4);  // none was asked again
}

TEST_F(StatementAheadTest, OwnWriteDropsOnlyTheAnswersOfQueriesThatReadItsTable) {
  static const struct {
    const char* name;
    bool write_settings;  // else the run log, which the lookup does not read
    const char* seen;
    long lookup_trips;
  } cases[] = {
      {"write to the table read ahead", true, "novo", 1},
      {"write to another table", false, "<none>", 0},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new key each round (NEW1, NEW2), so that the row is absent when the lookup is sent.
    const std::string key = "NEW" + std::to_string(++round);
    send_lookup_ahead(database(), key);
    // Puts the lookup on its way before the insert, so its answer is from before the write.
    database().send_queries_ahead();
    if (c.write_settings) {
      Statement insert(database(), kInsertSetting);
      insert.set(1, key);
      insert.set(2, "novo");
      // Left uncommitted until the end of the round; the lookup still sees the row because it runs
      // on the same connection.
      EXPECT_EQ(insert.execute(), kResultOk);
    } else {
      Statement insert(database(), kInsertEntry);
      insert.set(1, "TESTE");
      insert.set(2, key);
      insert.set(3, "x");
      EXPECT_EQ(insert.execute_and_commit(), kResultOk);
    }
    // Read after the write, whose own round trips must not count against the lookup.
    const long before = trips(database());
    EXPECT_EQ(lookup(database(), key), c.seen);
    EXPECT_EQ(trips(database()) - before, c.lookup_trips);
    // Ends the transaction the first case leaves open. Otherwise the next round's lookup would not
    // go ahead at all.
    database().commit();
  }
}

TEST_F(StatementAheadTest, FailureSentAheadShowsWhereTheQueryIsUsed) {
  db().exec("CREATE TABLE SCRATCH (n integer); INSERT INTO SCRATCH VALUES (7)");
  {
    CancelFlag cancel(database());
    Statement scratch(database(), kScratch);
    scratch.set(1, 7LL);
    EXPECT_TRUE(first_row(scratch, cancel, [] {}));  // declared while its table exists
  }
  db().exec("DROP TABLE SCRATCH");
  FakeConsole fake;
  ConsoleGuard guard(fake);
  {
    Statement scratch(database(), kScratch, kSendAheadOnly);
    // The same value as in the later fetch, which would otherwise not be matched with this failed
    // answer.
    scratch.set(1, 7LL);
    scratch.send_ahead();
  }
  send_lookup_ahead(database(), "B");  // after the failure in the same round trip: not run there
  database().send_queries_ahead();
  // The failure is not reported when the queries are sent, as nobody has used the result yet.
  EXPECT_TRUE(fake.error_boxes.empty());

  Statement scratch(database(), kScratch);
  scratch.set(1, 7LL);
  // The fetch takes the failed answer and only now shows the box, with the result a missing table
  // gives when asked directly.
  EXPECT_EQ(scratch.fetch_first(), kResultMissing);
  scratch.close();
  ASSERT_EQ(fake.error_boxes.size(), 1u);
  EXPECT_NE(fake.error_boxes[0].find("SQLState:42P01"), std::string::npos) << fake.error_boxes[0];
  const long before = trips(database());
  EXPECT_EQ(lookup(database(), "B"), "dois");
  EXPECT_EQ(trips(database()) - before, 1);  // asked on its own: the failure kept the server from running it
}

TEST_F(StatementAheadTest, NothingGoesAheadWhileATransactionIsOpen) {
  Statement pending(database(), kInsertSetting);
  pending.set(1, "PENDING");
  pending.set(2, "x");
  // Executed without a commit, which opens the transaction this test needs.
  pending.execute();
  const long executes = database().counters().executes;
  send_lookup_ahead(database(), "PENDING");
  // An unchanged count shows that send_ahead() sent nothing; the lookup below therefore pays its
  // own round trip.
  EXPECT_EQ(database().counters().executes, executes);
  const long before = trips(database());
  EXPECT_EQ(lookup(database(), "PENDING"), "x");  // our own uncommitted row, asked when used
  EXPECT_EQ(trips(database()) - before, 1);
  database().commit();
}

TEST_F(StatementAheadTest, HeldRowsAfterTheCurrentOneAreReadable) {
  CancelFlag cancel(database());
  Statement numbers(database(), kNumbers);
  numbers.set(1, 3LL);
  std::vector<std::string> seen;
  // With three rows held, held_rows_after() gives 2, 1 and 0 as the walk advances. Positions count
  // from 1 relative to the current row, so on the first row 1 is "v2" and 2 is "v3", which makes
  // "v1:v2v3".
  for_each_row(numbers, cancel, [&] {
    std::string line = trim(numbers.text(2)) + ":";
    for (size_t after = 1; after <= numbers.held_rows_after(); ++after)
      line += trim(numbers.held_text(after, 2));
    seen.push_back(line);
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"v1:v2v3", "v2:v3", "v3:"}));
  // The twelve blanks are the width of the second column's binding, text_binding(12).
  EXPECT_EQ(numbers.held_text(1, 2), std::string(12, ' '));  // no current row: blanks, as text() gives
}

}  // namespace
}  // namespace tenvo
