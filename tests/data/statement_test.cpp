#include "data/statement.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "common/text.h"
#include "data/database_error.h"
#include "data/row_loops.h"
#include "platform/stop_signal.h"
#include "support/db_test.h"
#include "support/fake_console.h"

namespace tenvo {
namespace {

using test::DbTest;

const StatementDef kSettingByKey{"TESTP001",
                                 "testp001_setting",
                                 "SELECT CfgCod, CfgValCont FROM GST017 WHERE CfgCod = ? ORDER BY CfgCod",
                                 StatementKind::Read,
                                 {"GST017"},
                                 {text_binding(10), text_binding(90)},
                                 {text_binding(10)}};

const StatementDef kAllSettings{"TESTP001",
                                "testp001_all",
                                "SELECT CfgCod, CfgValCont FROM GST017 ORDER BY CfgCod COLLATE \"C\"",
                                StatementKind::Read,
                                {"GST017"},
                                {text_binding(10), text_binding(90)},
                                {}};

const StatementDef kInsertSetting{"TESTP001",
                                  "testp001_insert",
                                  "INSERT INTO GST017 (CfgCod, CfgValCont) VALUES (?, ?)",
                                  StatementKind::Insert,
                                  {"GST017"},
                                  {},
                                  {text_binding(10), text_binding(90)}};

const StatementDef kMissingTable{
    "TESTP001",          "testp001_missing", "SELECT a FROM NOSUCHTABLE WHERE a = ?",
    StatementKind::Read, {"NOSUCHTABLE"},    {integer_binding()},
    {integer_binding()}};

const StatementDef kDates{"TESTP001",
                          "testp001_dates",
                          "SELECT ?::date, ?::timestamp, CAST(NULL AS date)",
                          StatementKind::Read,
                          {},
                          {date_binding(), datetime_binding(), date_binding()},
                          {date_binding(), datetime_binding()}};

std::string lookup(Database& data, const std::string& key) {
  std::string value = "<none>";
  CancelFlag cancel(data);
  Statement st(data, kSettingByKey);
  st.set(1, key);
  first_row(st, cancel, [&] { value = st.text(2); });
  return value;
}

class StatementTest : public DbTest {};

TEST_F(StatementTest, PreparesOncePerConnectionAndSeesNewParameterValues) {
  db().exec("INSERT INTO GST017 VALUES ('ID-VERSAO', '16.3'), ('AVISOS-AUT', '001S000')");
  EXPECT_EQ(trim(lookup(database(), "ID-VERSAO ")), "16.3");  // the key with its trailing blank finds the row
  EXPECT_EQ(trim(lookup(database(), "AVISOS-AUT")), "001S000");
  EXPECT_EQ(lookup(database(), "NOPE"), "<none>");
  // Our own session's prepared statements: read through the same connection.
  const StatementDef kPrepared{"TESTP001",
                               "testp001_prepared",
                               "SELECT count(*) FROM pg_prepared_statements WHERE name = 'testp001_setting'",
                               StatementKind::Read,
                               {"pg_prepared_statements"},
                               {integer_binding()},
                               {}};
  CancelFlag cancel(database());
  Statement st(database(), kPrepared);
  long long prepared = -1;
  first_row(st, cancel, [&] { prepared = st.integer(1); });
  EXPECT_EQ(prepared, 1);
}

TEST_F(StatementTest, QueryWithoutRowsNeverRunsTheLoopBody) {
  CancelFlag cancel(database());
  Statement st(database(), kAllSettings);
  int rows = 0;
  for_each_row(st, cancel, [&] { ++rows; });
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(st.result(), kResultNoRow);
}

TEST_F(StatementTest, RowsBeingWalkedSurviveACommitInsideTheLoop) {
  db().exec("INSERT INTO GST017 VALUES ('A', '1'), ('B', '2'), ('C', '3')");
  CancelFlag cancel(database());
  Statement walk(database(), kAllSettings);
  std::vector<std::string> seen;
  int added = 0;
  for_each_row(walk, cancel, [&] {
    seen.push_back(trim(walk.text(1)));
    Statement insert(database(), kInsertSetting);
    insert.set(1, "N" + std::to_string(++added));
    insert.set(2, "x");
    insert.execute();
    database().commit();
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GST017"), "6");  // committed: visible to another session
}

TEST_F(StatementTest, UncommittedWorkIsNotVisibleUntilTheCommitPoint) {
  Statement insert(database(), kInsertSetting);
  insert.set(1, "PENDING");
  insert.set(2, "x");
  EXPECT_EQ(insert.execute(), kResultOk);
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GST017"), "0");
  database().commit();
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GST017"), "1");
}

TEST_F(StatementTest, DuplicateKeyInsertGivesOneWithoutMessageAndKeepsTheTransaction) {
  const StatementDef kInsertOrYield{
      "TESTP001",
      "testp001_yield",
      "INSERT INTO GST017 (CfgCod, CfgValCont) VALUES (?, ?) ON CONFLICT DO NOTHING",
      StatementKind::Insert,
      {"GST017"},
      {},
      {text_binding(10), text_binding(90)}};
  FakeConsole fake;
  ConsoleGuard guard(fake);
  db().exec("INSERT INTO GST017 VALUES ('K', 'first')");
  Statement before(database(), kInsertSetting);
  before.set(1, "EARLIER");
  before.set(2, "kept");
  before.execute();
  Statement insert(database(), kInsertOrYield);
  insert.set(1, "K");
  insert.set(2, "second");
  EXPECT_EQ(insert.execute(), kResultDuplicate);
  database().commit();
  EXPECT_TRUE(fake.error_boxes.empty());
  EXPECT_EQ(trim(db().scalar("SELECT CfgValCont FROM GST017 WHERE CfgCod = 'K'")), "first");
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GST017 WHERE CfgCod = 'EARLIER'"), "1");
}

TEST_F(StatementTest, DatesTravelInTheirStoredForms) {
  CancelFlag cancel(database());
  Statement st(database(), kDates);
  st.set(1, Date{});
  st.set(2, DateTime{Date{2024, 5, 10}, 23, 59, 59});
  first_row(st, cancel, [&] {
    EXPECT_TRUE(st.date(1).empty());  // the empty date goes as 0001-01-01 and reads back empty
    EXPECT_EQ(st.datetime(2), (DateTime{Date{2024, 5, 10}, 23, 59, 59}));
    EXPECT_TRUE(st.date(3).empty());  // NULL
  });
}

TEST_F(StatementTest, CancelYesInANestedProcedureEndsOnlyItsLoop) {
  db().exec("INSERT INTO GST017 VALUES ('A', '1'), ('B', '2'), ('C', '3')");
  FakeConsole fake;
  fake.escape_at_poll(2);  // the inner loop's second row
  fake.answer(true);
  ConsoleGuard guard(fake);
  int outer_rows = 0;
  int inner_rows = 0;
  CancelFlag outer_cancel(database());
  Statement outer(database(), kAllSettings);
  for_each_row(outer, outer_cancel, [&] {
    ++outer_rows;
    if (outer_rows == 1) {  // a nested procedure with its own flag
      CancelFlag inner_cancel(database());
      const StatementDef kInner{"TESTP002",
                                "testp002_all",
                                "SELECT CfgCod FROM GST017 ORDER BY CfgCod",
                                StatementKind::Read,
                                {"GST017"},
                                {text_binding(10)},
                                {}};
      Statement inner(database(), kInner);
      for_each_row(inner, inner_cancel, [&] { ++inner_rows; });
      EXPECT_TRUE(inner_cancel.set);
    }
  });
  EXPECT_EQ(inner_rows, 2);
  EXPECT_EQ(outer_rows, 3);
  EXPECT_FALSE(outer_cancel.set);
  EXPECT_EQ(fake.questions, std::vector<std::string>{"Cancelar o programa? (S/N)"});
}

// In the child: a loop whose procedure is called from another loop's row gets the signal in its first
// row, and a procedure is called after both; exit code 0 when each ended after one row without a
// question and with its flag set.
[[noreturn]] void stop_in_nested_loops(Database& data) {
  signal(SIGTERM, SIG_DFL);
  catch_stop_signals(nullptr);
  FakeConsole fake;
  fake.escape_next_polls(100);  // Escape pending at every poll: a question would be asked
  ConsoleGuard guard(fake);
  const StatementDef kInner{"TESTP002",
                            "testp002_all",
                            "SELECT CfgCod FROM GST017 ORDER BY CfgCod",
                            StatementKind::Read,
                            {"GST017"},
                            {text_binding(10)},
                            {}};
  int outer_rows = 0;
  int inner_rows = 0;
  CancelFlag outer_cancel(data);
  Statement outer(data, kAllSettings);
  for_each_row(outer, outer_cancel, [&] {
    ++outer_rows;
    CancelFlag inner_cancel(data);
    Statement inner(data, kInner);
    for_each_row(inner, inner_cancel, [&] {
      if (++inner_rows == 1) raise(SIGTERM);
    });
  });
  int later_rows = 0;
  CancelFlag later_cancel(data);
  Statement later(data, kAllSettings);
  for_each_row(later, later_cancel, [&] { ++later_rows; });
  const bool as_cancelled = outer_rows == 1 && inner_rows == 1 && later_rows == 1 && outer_cancel.set &&
                            later_cancel.set && data.cancels_confirmed() == 3;
  _exit(as_cancelled && fake.questions.empty() ? 0 : 3);
}

// A stop signal is a Yes for every procedure of the run without a question: the loop it came in ends
// after its row, so does its caller's at its next poll, and a procedure called later makes one pass.
// In a child process, since the signal stays recorded for the process.
TEST_F(StatementTest, AStopSignalCancelsEveryLoopWithoutAsking) {
  db().exec("INSERT INTO GST017 VALUES ('A', '1'), ('B', '2'), ('C', '3')");
  EXPECT_EXIT(stop_in_nested_loops(database()), ::testing::ExitedWithCode(0), "Parada pedida \\(SIGTERM\\)");
}

// The cancel question and the box of a missing table go to the console the database was built with, not
// to the console in use.
TEST_F(StatementTest, QuestionsAndBoxesGoToTheConsoleHanded) {
  db().exec("INSERT INTO GST017 VALUES ('A', '1'), ('B', '2')");
  FakeConsole installed;
  ConsoleGuard guard(installed);
  FakeConsole handed;
  handed.escape_at_poll(1);
  handed.answer(true);
  test::TestData data(db().conninfo(), &handed);
  CancelFlag cancel(*data);
  Statement walk(*data, kAllSettings);
  int rows = 0;
  for_each_row(walk, cancel, [&] { ++rows; });
  EXPECT_EQ(rows, 1);
  EXPECT_TRUE(cancel.set);
  EXPECT_EQ(handed.questions, std::vector<std::string>{"Cancelar o programa? (S/N)"});
  {
    Statement missing(*data, kMissingTable);
    missing.set(1, 1LL);
    EXPECT_EQ(missing.fetch_first(), kResultMissing);
  }
  EXPECT_EQ(handed.error_boxes.size(), 1u);
  EXPECT_EQ(installed.polls, 0);
  EXPECT_TRUE(installed.questions.empty());
  EXPECT_TRUE(installed.error_boxes.empty());
}

// Queries whose rows grow with the library are read through a cursor, a batch at a time.
const StatementDef kNumbersInBatches{"TESTP004",
                                     "testp004_numbers",
                                     "SELECT n, 'v' || n FROM generate_series(1, ?) AS n ORDER BY n",
                                     StatementKind::Read,
                                     {},
                                     {integer_binding(), text_binding(12)},
                                     {integer_binding()},
                                     /*in_batches=*/true};

const StatementDef kInsertEntry{"TESTP004",
                                "testp004_insert",
                                "INSERT INTO GRT003 (TgeCodTabe, TgeCodChav, TgeValCont) VALUES (?, ?, ?) "
                                "ON CONFLICT DO NOTHING",
                                StatementKind::Insert,
                                {"GRT003"},
                                {},
                                {text_binding(10), text_binding(30), text_binding(200)}};

// The named cursors of the session (the query's own portal has no name).
const StatementDef kOpenCursors{"TESTP004",
                                "testp004_cursors",
                                "SELECT count(*) FROM pg_cursors WHERE name <> ''",
                                StatementKind::Read,
                                {"pg_cursors"},
                                {integer_binding()},
                                {}};

long open_cursors(Database& data) {
  long count = -1;
  CancelFlag cancel(data);
  Statement st(data, kOpenCursors);
  first_row(st, cancel, [&] { count = static_cast<long>(st.integer(1)); });
  return count;
}

TEST_F(StatementTest, BatchedWalksCrossBatchesOutliveCommitsAndNest) {
  // 2500 rows are five batches; every row commits an entry, and some rows walk a second batched query
  // while the first is open.
  CancelFlag cancel(database());
  Statement outer(database(), kNumbersInBatches);
  outer.set(1, 2500LL);
  long expected = 0;
  long inner_rows = 0;
  for_each_row(outer, cancel, [&] {
    ++expected;
    EXPECT_EQ(outer.integer(1), expected);
    EXPECT_EQ(trim(outer.text(2)), "v" + std::to_string(expected));
    Statement insert(database(), kInsertEntry);
    insert.set(1, "TESTE");
    insert.set(2, "K" + std::to_string(expected));
    insert.set(3, "x");
    insert.execute_and_commit();
    if (expected % 1000 == 499) {
      CancelFlag inner_cancel(database());
      Statement inner(database(), kNumbersInBatches);
      inner.set(1, 1001LL);
      for_each_row(inner, inner_cancel, [&] { ++inner_rows; });
    }
  });
  EXPECT_EQ(expected, 2500);
  EXPECT_EQ(inner_rows, 3 * 1001);
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GRT003"), "2500");
  EXPECT_EQ(open_cursors(database()), 0);  // each walk closed its cursor when it ended
}

TEST_F(StatementTest, BatchedWalkWithoutRowsAndCancelledWalkLeaveNoCursor) {
  {
    CancelFlag cancel(database());
    Statement none(database(), kNumbersInBatches);
    none.set(1, 0LL);
    int rows = 0;
    for_each_row(none, cancel, [&] { ++rows; });
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(none.result(), kResultNoRow);
  }
  FakeConsole fake;
  fake.escape_at_poll(3);
  fake.answer(true);
  ConsoleGuard guard(fake);
  CancelFlag cancel(database());
  Statement walk(database(), kNumbersInBatches);
  walk.set(1, 5000LL);
  int rows = 0;
  for_each_row(walk, cancel, [&] { ++rows; });
  EXPECT_EQ(rows, 3);  // a Yes at the third row's poll ends the walk there
  EXPECT_EQ(open_cursors(database()), 0);
}

TEST_F(StatementTest, ExecuteAndCommitIsOneRoundTripWhenNothingIsPending) {
  const long commits = database().counters().commits;
  const long trips = database().round_trips();
  {
    Statement insert(database(), kInsertEntry);
    insert.set(1, "TESTE");
    insert.set(2, "ALONE");
    insert.set(3, "x");
    EXPECT_EQ(insert.execute_and_commit(), kResultOk);
  }
  EXPECT_EQ(database().counters().commits - commits, 1);
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GRT003 WHERE TgeCodChav = 'ALONE'"), "1");  // durable
  // The connection (and the statement's preparation) were made by the first statement; the execute
  // itself was a single round trip.
  const long first_trips = database().round_trips() - trips;
  const long again = database().round_trips();
  {
    Statement insert(database(), kInsertEntry);
    insert.set(1, "TESTE");
    insert.set(2, "ALONE");
    insert.set(3, "second");
    EXPECT_EQ(insert.execute_and_commit(), kResultDuplicate);  // yields to the existing key
  }
  EXPECT_EQ(database().round_trips() - again, 1);
  EXPECT_GE(first_trips, 1);
  EXPECT_EQ(trim(db().scalar("SELECT TgeValCont FROM GRT003 WHERE TgeCodChav = 'ALONE'")), "x");
}

TEST_F(StatementTest, ExecuteAndCommitAlsoCommitsWhatIsPending) {
  Statement pending(database(), kInsertSetting);
  pending.set(1, "PENDING");
  pending.set(2, "x");
  pending.execute();
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GST017"), "0");
  const long commits = database().counters().commits;
  Statement insert(database(), kInsertEntry);
  insert.set(1, "TESTE");
  insert.set(2, "WITH");
  insert.set(3, "x");
  insert.execute_and_commit();
  EXPECT_EQ(database().counters().commits - commits, 1);
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GST017"), "1");
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GRT003"), "1");
}

void send_entry(Database& data, const std::string& key) {
  Statement insert(data, kInsertEntry);
  insert.set(1, "TESTE");
  insert.set(2, key);
  insert.set(3, "x");
  insert.send_and_commit();
}

// Writes sent committed leave without waiting: several are answered in one round trip when confirmed,
// each is committed on its own, and a query of the program sees them, as it goes after them.
TEST_F(StatementTest, CommittedWritesShareOneRoundTripAndCountAsCommitPoints) {
  send_entry(database(), "WARM");  // connects and prepares
  database().confirm_writes();
  const long commits = database().counters().commits;
  const long trips = database().round_trips();
  for (const char* key : {"A", "B", "C"}) send_entry(database(), key);
  EXPECT_EQ(database().round_trips() - trips, 0);
  EXPECT_EQ(database().counters().commits - commits, 3);
  database().confirm_writes();
  EXPECT_EQ(database().round_trips() - trips, 1);
  EXPECT_EQ(db().scalar("SELECT string_agg(trim(TgeCodChav), ',' ORDER BY TgeCodChav) FROM GRT003"),
            "A,B,C,WARM");
  database().confirm_writes();  // nothing due: no round trip
  EXPECT_EQ(database().round_trips() - trips, 1);

  send_entry(database(), "D");
  const StatementDef kCount{"TESTP004",
                            "testp004_count",
                            "SELECT count(*) FROM GRT003",
                            StatementKind::Read,
                            {"GRT003"},
                            {integer_binding()},
                            {}};
  CancelFlag cancel(database());
  Statement count(database(), kCount);
  long long rows = 0;
  first_row(count, cancel, [&] { rows = count.integer(1); });
  EXPECT_EQ(rows, 5);
}

// With work pending the write is an ordinary execute and commit point: both are committed at once.
TEST_F(StatementTest, CommittedWriteWithWorkPendingCommitsItAll) {
  Statement pending(database(), kInsertSetting);
  pending.set(1, "PENDING");
  pending.set(2, "x");
  pending.execute();
  send_entry(database(), "WITH");
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GST017"), "1");
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GRT003"), "1");
}

TEST_F(StatementTest, QueriesOpenNoTransactionOfTheirOwn) {
  db().exec("INSERT INTO GST017 VALUES ('K', 'v')");
  lookup(database(), "K");  // connects and prepares
  const long trips = database().round_trips();
  EXPECT_EQ(trim(lookup(database(), "K")), "v");
  EXPECT_EQ(database().round_trips() - trips, 1);  // no BEGIN before it
  // A write still waits for its commit point, also after queries.
  Statement insert(database(), kInsertSetting);
  insert.set(1, "LATER");
  insert.set(2, "x");
  insert.execute();
  lookup(database(), "K");
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GST017 WHERE CfgCod = 'LATER'"), "0");
  database().commit();
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GST017 WHERE CfgCod = 'LATER'"), "1");
}

const StatementDef kCountSettings{"TESTP004",
                                  "testp004_count",
                                  "SELECT count(*) FROM GST017",
                                  StatementKind::Read,
                                  {"GST017"},
                                  {integer_binding()},
                                  {}};

TEST_F(StatementTest, QueuedWritesAreSeenByLaterStatementsAndWaitForTheCommitPoint) {
  for (int k = 1; k <= 250; ++k) {  // more than one group
    Statement insert(database(), kInsertSetting);
    insert.set(1, "Q" + std::to_string(k));
    insert.set(2, "x");
    insert.queue();
  }
  long seen = -1;
  CancelFlag cancel(database());
  {
    Statement count(database(), kCountSettings);
    first_row(count, cancel, [&] { seen = static_cast<long>(count.integer(1)); });
  }
  EXPECT_EQ(seen, 250);  // nothing overtakes the queued writes
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GST017"), "0");
  database().commit();
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GST017"), "250");
}

// The box text of the fatal database error that `work` ends with, once the connection is closed without
// commit; "<no fatal error>" when it ends without one.
std::string fatal_box_of(Database& data, const std::function<void()>& work) {
  try {
    work();
  } catch (const FatalDatabaseError& error) {
    return data.store().is_connected() ? "<still connected>" : error.what();
  }
  return "<no fatal error>";
}

TEST_F(StatementTest, MissingTableGives105AfterItsBox) {
  FakeConsole fake;
  ConsoleGuard guard(fake);
  {
    CancelFlag cancel(database());
    Statement st(database(), kMissingTable);
    st.set(1, 1LL);
    EXPECT_EQ(st.fetch_first(), kResultMissing);
  }
  ASSERT_EQ(fake.error_boxes.size(), 1u);
  EXPECT_EQ(fake.error_boxes[0].rfind("Error:-10000. The text for the message is: \"relation \"nosuchtable\" "
                                      "does not exist SQLState:42P01\"",
                                      0),
            0u)
      << fake.error_boxes[0];
}

TEST_F(StatementTest, OtherErrorsEndTheProgramWithTheFatalBoxAndLoseUncommittedWork) {
  db().exec("INSERT INTO GST017 VALUES ('K', 'v')");
  const StatementDef kBad{
      "TESTP001",          "testp001_bad",     "SELECT 1 / CAST(? AS integer)", StatementKind::Read, {},
      {integer_binding()}, {integer_binding()}};
  EXPECT_EQ(fatal_box_of(database(),
                         [&] {
                           Statement insert(database(), kInsertSetting);
                           insert.set(1, "LOST");
                           insert.set(2, "x");
                           insert.execute();
                           Statement st(database(), kBad);
                           st.set(1, 0LL);
                           st.fetch_first();
                         }),
            "Error:-10000. The text for the message is: \"division by zero SQLState:22012\" Aborting.");
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GST017 WHERE CfgCod = 'LOST'"), "0");
}

TEST_F(StatementTest, AFailedQueuedWriteIsFatalAtTheNextStatement) {
  const StatementDef kBadInsert{"TESTP004",
                                "testp004_bad_insert",
                                "INSERT INTO GST017 (CfgCod, CfgValCont) "
                                "VALUES (?, CAST(CAST(? AS integer) AS text))",
                                StatementKind::Insert,
                                {"GST017"},
                                {},
                                {text_binding(10), text_binding(10)}};
  EXPECT_THAT(fatal_box_of(database(),
                           [&] {
                             Statement insert(database(), kBadInsert);
                             insert.set(1, "K");
                             insert.set(2, "not a number");
                             insert.queue();
                             database().commit();
                           }),
              ::testing::EndsWith("SQLState:22P02\" Aborting."));
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GST017"), "0");
}

// Queued writes travel in groups, two on their way while the next is built: a failure in any of them,
// the oldest group still on its way included, is fatal at the next statement, and nothing is stored.
TEST_F(StatementTest, AFailedQueuedWriteInAnyGroupIsFatal) {
  const StatementDef kCheckedInsert{"TESTP004",
                                    "testp004_checked_insert",
                                    "INSERT INTO GST017 (CfgCod, CfgValCont) "
                                    "VALUES (?, CAST(CAST(? AS integer) AS text))",
                                    StatementKind::Insert,
                                    {"GST017"},
                                    {},
                                    {text_binding(10), text_binding(10)}};
  for (int failing : {50, 150, 250}) {
    SCOPED_TRACE(failing);
    test::TestData data(db().conninfo());  // a fatal error leaves a connection of its own behind
    EXPECT_THAT(fatal_box_of(*data,
                             [&] {
                               for (int k = 1; k <= 250; ++k) {
                                 Statement insert(*data, kCheckedInsert);
                                 insert.set(1, "Q" + std::to_string(k));
                                 insert.set(2, k == failing ? "not a number" : std::to_string(k));
                                 insert.queue();
                               }
                               data->commit();
                             }),
                ::testing::EndsWith("SQLState:22P02\" Aborting."));
    EXPECT_EQ(db().scalar("SELECT count(*) FROM GST017"), "0");
  }
}

// A committed write that fails ends the run when its answer is waited for, with the usual fatal box;
// the writes before it stay committed. Each is its own transaction, so the one sent after it also ran.
TEST_F(StatementTest, AFailedCommittedWriteIsFatalWhenConfirmed) {
  const StatementDef kBadInsert{"TESTP004",
                                "testp004_bad_committed",
                                "INSERT INTO GST017 (CfgCod, CfgValCont) "
                                "VALUES (?, CAST(CAST(? AS integer) AS text))",
                                StatementKind::Insert,
                                {"GST017"},
                                {},
                                {text_binding(10), text_binding(10)}};
  EXPECT_THAT(fatal_box_of(database(),
                           [&] {
                             send_entry(database(), "BEFORE");
                             {
                               Statement insert(database(), kBadInsert);
                               insert.set(1, "K");
                               insert.set(2, "not a number");
                               insert.send_and_commit();
                             }
                             send_entry(database(), "AFTER");
                             database().confirm_writes();
                           }),
              ::testing::EndsWith("SQLState:22P02\" Aborting."));
  EXPECT_EQ(db().scalar("SELECT string_agg(trim(TgeCodChav), ',' ORDER BY TgeCodChav) FROM GRT003"),
            "AFTER,BEFORE");
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GST017"), "0");
}

// The setting row K, held by another session until the caller ends it (PQfinish); nullptr when that
// session cannot connect.
PGconn* hold_setting_row(test::TestDatabase& database) {
  database.exec("INSERT INTO GST017 VALUES ('K', 'v')");
  PGconn* holder = PQconnectdb(database.conninfo().c_str());
  if (PQstatus(holder) != CONNECTION_OK) {
    PQfinish(holder);
    return nullptr;
  }
  PQclear(PQexec(holder, "BEGIN"));
  PQclear(PQexec(holder, "SELECT CfgCod FROM GST017 FOR UPDATE"));
  return holder;
}

const StatementDef kLock{"TESTP001",
                         "testp001_lock",
                         "SELECT CfgCod FROM GST017 WHERE CfgCod = ? FOR UPDATE",
                         StatementKind::LockingRead,
                         {"GST017"},
                         {text_binding(10)},
                         {text_binding(10)}};

TEST_F(StatementTest, LockTimeoutIsFatal) {
  PGconn* holder = hold_setting_row(db());
  ASSERT_NE(holder, nullptr);
  const StatementDef kSetTimeout{"TESTP001",
                                 "testp001_timeout",
                                 "SELECT set_config('lock_timeout', '200ms', false)",
                                 StatementKind::Read,
                                 {},
                                 {text_binding(10)},
                                 {}};
  EXPECT_THAT(fatal_box_of(database(),
                           [&] {
                             CancelFlag cancel(database());
                             {
                               Statement timeout(database(), kSetTimeout);
                               first_row(timeout, cancel, [] {});
                             }
                             Statement lock(database(), kLock);
                             lock.set(1, "K");
                             lock.fetch_first();
                           }),
              ::testing::EndsWith("SQLState:55P03\" Aborting."));
  PQfinish(holder);
}

// How long the server may take is a setting of each database object: one whose server stays silent past
// its answer time ends with the box that says so, and another one of the same process keeps its own time
// and the server's own texts for its failures.
TEST_F(StatementTest, AnswerTimeAndSilenceBelongToTheirDatabase) {
  PGconn* holder = hold_setting_row(db());
  ASSERT_NE(holder, nullptr);
  const StatementDef kBad{
      "TESTP001",          "testp001_bad",     "SELECT 1 / CAST(? AS integer)", StatementKind::Read, {},
      {integer_binding()}, {integer_binding()}};
  test::TestData patient(db().conninfo());
  test::TestData hasty(db().conninfo(), nullptr, 1);
  EXPECT_EQ(trim(lookup(*patient, "K")), "v");  // connected before the other one is cut
  EXPECT_THAT(fatal_box_of(*hasty,
                           [&] {
                             Statement lock(*hasty, kLock);
                             lock.set(1, "K");
                             lock.fetch_first();
                           }),
              ::testing::EndsWith("no answer within 1 seconds (BANCO-TEMPO) SQLState:08006\" Aborting."));
  PQfinish(holder);
  EXPECT_EQ(trim(lookup(*patient, "K")), "v");
  EXPECT_THAT(fatal_box_of(*patient,
                           [&] {
                             Statement bad(*patient, kBad);
                             bad.set(1, 0LL);
                             bad.fetch_first();
                           }),
              ::testing::EndsWith("SQLState:22012\" Aborting."));
}

// A missing table where a live run has nothing open costs a live run nothing; held, it must not cost the
// held transaction either: the run goes on, and what it wrote before and after stays visible to it.
TEST_F(StatementTest, HeldWritesSurviveAMissingTableBetweenCommitPoints) {
  FakeConsole console;
  ConsoleGuard guard(console);
  database().hold_writes("");
  const auto write = [this](const char* key) {
    Statement st(database(), kInsertSetting);
    st.set(1, key);
    st.set(2, "x");
    return st.execute_and_commit();
  };
  EXPECT_EQ(write("ANTES"), kResultOk);
  {
    CancelFlag cancel(database());
    Statement missing(database(), kMissingTable);
    missing.set(1, 1LL);
    EXPECT_FALSE(first_row(missing, cancel, [] {}));
    EXPECT_EQ(missing.result(), kResultMissing);
  }
  EXPECT_EQ(write("DEPOIS"), kResultOk);
  EXPECT_EQ(trim(lookup(database(), "ANTES")), "x");
  EXPECT_EQ(trim(lookup(database(), "DEPOIS")), "x");
  database().discard_held_writes();
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GST017"), "0");
}

// A fatal error in a dry run ends it without a commit of anything held, and the end of the dry run that
// may follow finds nothing left to roll back.
TEST_F(StatementTest, FatalErrorWhileWritesAreHeldCommitsNothing) {
  const StatementDef kBad{
      "TESTP001",          "testp001_bad",     "SELECT 1 / CAST(? AS integer)", StatementKind::Read, {},
      {integer_binding()}, {integer_binding()}};
  database().hold_writes("");
  EXPECT_THAT(fatal_box_of(database(),
                           [&] {
                             Statement insert(database(), kInsertSetting);
                             insert.set(1, "HELD");
                             insert.set(2, "x");
                             insert.execute_and_commit();
                             database().commit();
                             Statement bad(database(), kBad);
                             bad.set(1, 0LL);
                             bad.fetch_first();
                           }),
              ::testing::EndsWith("SQLState:22012\" Aborting."));
  database().discard_held_writes();
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GST017"), "0");
}

// A dry run holds every write in one transaction: each way of writing and each commit point leaves the
// rows visible to the program and to nobody else, and the end rolls all of it back.
TEST_F(StatementTest, HeldWritesAreSeenOnlyByTheProgramAndRolledBackAtTheEnd) {
  db().exec("INSERT INTO GST017 VALUES ('ANTES', 'fica')");
  database().hold_writes("");
  // Each way of writing, with the commit point that follows it.
  const struct {
    const char* key;
    void (*write)(Database&, Statement&);
  } writes[] = {
      {"COMMIT-1", [](Database&, Statement& st) { st.execute_and_commit(); }},
      {"SEND-2", [](Database&, Statement& st) { st.send_and_commit(); }},
      {"QUEUE-3",
       [](Database& data, Statement& st) {
         st.queue();
         data.commit();
       }},
      {"EXEC-4",
       [](Database& data, Statement& st) {
         st.execute();
         data.commit();
       }},
  };
  for (const auto& w : writes) {
    Statement st(database(), kInsertSetting);
    st.set(1, w.key);
    st.set(2, "x");
    w.write(database(), st);
  }
  database().confirm_writes();
  for (const char* key : {"COMMIT-1", "SEND-2", "QUEUE-3", "EXEC-4"}) {
    EXPECT_EQ(trim(lookup(database(), key)), "x") << key;
  }
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GST017"), "1");

  database().discard_held_writes();
  EXPECT_EQ(lookup(database(), "COMMIT-1"), "<none>");
  EXPECT_EQ(trim(lookup(database(), "ANTES")), "fica");
  EXPECT_EQ(db().query("SELECT rtrim(CfgCod) FROM GST017"), (test::Rows{{"ANTES"}}));
  // After the end the writes commit again.
  Statement st(database(), kInsertSetting);
  st.set(1, "DEPOIS");
  st.set(2, "x");
  EXPECT_EQ(st.execute_and_commit(), kResultOk);
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GST017"), "2");
}

}  // namespace
}  // namespace tenvo
