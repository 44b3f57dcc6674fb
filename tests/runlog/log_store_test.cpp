#include "runlog/log_store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/text.h"
#include "data/database_error.h"
#include "data/statement.h"
#include "support/db_test.h"
#include "support/process.h"

namespace tenvo {
namespace {

class LogStoreTest : public test::DbTest {
 protected:
  std::string stored(const std::string& key) {
    auto rows = db().query("SELECT TgeValCont FROM GRT003 WHERE TgeCodTabe = 'AVISOS-AUT' AND TgeCodChav = '" +
                           key + "'");
    return rows.empty() ? "<missing>" : trim(rows[0][0]);
  }
};

TEST_F(LogStoreTest, InsertKeepsTheFirstValueOfAKeyAndCommitsEachCall) {
  std::string first = "first";
  std::string second = "second";
  access_run_log(database(), kLogInsert, "AVISOS-AUT", "20240305_D-ERRO_000001", first);
  EXPECT_EQ(stored("20240305_D-ERRO_000001"), "first");  // visible to another session: committed
  access_run_log(database(), kLogInsert, "AVISOS-AUT", "20240305_D-ERRO_000001", second);
  EXPECT_EQ(stored("20240305_D-ERRO_000001"), "first");
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GRT003"), "1");
}

TEST_F(LogStoreTest, ReadChangeAndDelete) {
  std::string value = "ignored";
  access_run_log(database(), kLogRead, "AVISOS-AUT", "NOKEY", value);
  EXPECT_EQ(value, " ");

  value = "added";
  access_run_log(database(), kLogChange, "AVISOS-AUT", "K1", value);
  EXPECT_EQ(stored("K1"), "added");
  value = "replaced";
  access_run_log(database(), kLogChange, "AVISOS-AUT", "K1", value);
  EXPECT_EQ(stored("K1"), "replaced");

  access_run_log(database(), kLogRead, "AVISOS-AUT", "K1", value);
  EXPECT_EQ(trim(value), "replaced");
  EXPECT_EQ(char_length(value), 200u);

  access_run_log(database(), kLogDelete, "AVISOS-AUT", "K1", value);
  EXPECT_EQ(stored("K1"), "<missing>");
  access_run_log(database(), kLogDelete, "AVISOS-AUT", "NEVER-THERE",
                 value);                                             // changes nothing, still commits
  access_run_log(database(), "OUTRO##", "AVISOS-AUT", "K2", value);  // unknown mode: nothing but the commit
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GRT003"), "0");
}

TEST_F(LogStoreTest, CommitTakesInWhateverThisConnectionHasPending) {
  // The log store's commit is the commit point of everything done before it on the connection.
  const StatementDef kPending{"TESTP003",
                              "testp003_pending",
                              "INSERT INTO GST017 (CfgCod, CfgValCont) VALUES ('PENDING', 'x')",
                              StatementKind::Insert,
                              {"GST017"},
                              {},
                              {}};
  {
    Statement pending(database(), kPending);
    pending.execute();
  }
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GST017"), "0");
  std::string value = "entry";
  access_run_log(database(), kLogInsert, "AVISOS-AUT", "K", value);
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GST017"), "1");
}

// Keys already in the table, each case on its own: then the counters 1, 2 and 3 written for M-ATRA at
// 08:30 on 7 March. A taken key, or a later one, moves the entry past the highest counter taken; the
// entries after it follow; keys of other minutes, kinds, tables or layouts do not count.
TEST_F(LogStoreTest, CountedEntriesTakeTheNextFreeCounterAndKeepIncreasing) {
  const std::string start = "20240307_M-ATRA_0830_";
  static const struct {
    const char* what;
    std::vector<std::string> taken;  // keys of AVISOS-AUT, or "TABLE:key" for another table code
    std::vector<std::string> written;
  } cases[] = {
      {"nothing taken", {}, {"000001", "000002", "000003"}},
      {"another run's three entries", {"000001", "000002", "000003"}, {"000004", "000005", "000006"}},
      // A free counter below a taken one is passed over: the keys of one writer never go back.
      {"only a later counter", {"000002"}, {"000003", "000004", "000005"}},
      {"a gap below the highest", {"000001", "000005"}, {"000006", "000007", "000008"}},
      {"keys that are no counted keys of this start",
       {"20240307_M-ATRA_0831_000009", "20240307_M-VENC_0830_000009", "20240307_D-ERRO_000009",
        "OUTRA-TAB:20240307_M-ATRA_0830_000009", "20240307_M-ATRA_0830_00000X",
        "20240307_M-ATRA_0830_0000091"},
       {"000001", "000002", "000003"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    db().exec("DELETE FROM GRT003");
    std::set<std::string> before;
    for (std::string key : c.taken) {
      std::string table = "AVISOS-AUT";
      if (key.rfind("OUTRA-TAB:", 0) == 0) {
        table = "OUTRA-TAB";
        key = key.substr(10);
      } else if (key.size() == 6) {
        key = start + key;
      }
      db().exec("INSERT INTO GRT003 VALUES ('" + table + "', '" + key + "', 'earlier')");
      before.insert(table + " " + key);
    }
    for (int counter = 1; counter <= 3; ++counter) {
      write_counted_entry(database(), "20240307", "M-ATRA", "0830", counter,
                          "entry " + std::to_string(counter));
    }
    database().confirm_writes();
    std::vector<std::string> written;
    for (const auto& row : db().query("SELECT rtrim(TgeCodChav), rtrim(TgeValCont) FROM GRT003 WHERE "
                                      "TgeValCont LIKE 'entry %' ORDER BY TgeValCont")) {
      EXPECT_EQ(row[0].substr(0, start.size()), start);
      written.push_back(row[0].substr(start.size()));
    }
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(db().scalar("SELECT count(*) FROM GRT003 WHERE TgeValCont = 'earlier'"),
              std::to_string(c.taken.size()));
  }
}

// A dry run records the key each counted entry took, also when the wanted counter was taken or another
// entry already holds the same value, and rolls the entries back.
TEST_F(LogStoreTest, ADryRunRecordsTheKeysItsCountedEntriesTook) {
  const std::string start = "20240307_M-ATRA_0830_";
  db().exec("INSERT INTO GRT003 VALUES ('AVISOS-AUT', '" + start + "000002', 'same')");
  test::TempDir dir;
  const std::string record = dir.write("run-log.tsv", "");
  database().hold_writes(record);
  write_counted_entry(database(), "20240307", "M-ATRA", "0830", 1, "same");
  write_counted_entry(database(), "20240307", "M-ATRA", "0830", 2, "other");
  write_counted_entry(database(), "20240307", "M-ATRA", "0830", 3, "same");
  database().commit();
  std::ifstream file(record, std::ios::binary);
  const std::string lines((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(lines, start + "000003\tsame\n" + start + "000004\tother\n" + start + "000005\tsame\n");
  database().discard_held_writes();
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GRT003"), "1");
}

// No control character reaches a stored value: line breaks, tabs, escape sequences and C1 controls
// become blanks, one per character, whichever mode writes the value.
TEST_F(LogStoreTest, ControlCharactersInAValueAreStoredAsBlanks) {
  const std::string hostile =
      "Eve\r\nBcc: evil@example.org\t\x1b[31m\x7f\xc2\x9b"
      "2J Zoë";
  const std::string shown = "Eve  Bcc: evil@example.org  [31m  2J Zoë";
  std::string value = hostile;
  access_run_log(database(), kLogInsert, "AVISOS-AUT", "20240305_D-ERRO_000001", value);
  EXPECT_EQ(stored("20240305_D-ERRO_000001"), shown);
  access_run_log(database(), kLogChange, "AVISOS-AUT", "K1", value);
  EXPECT_EQ(stored("K1"), shown);
  write_counted_entry(database(), "20240305", "ANIVER", "0830", 1, hostile);
  database().confirm_writes();
  EXPECT_EQ(stored("20240305_ANIVER_0830_000001"), shown);
}

// A letter's entries take consecutive keys after the caller's counter, in the order given, and the
// counter ends at the last of them; a second letter's entries follow the first's, also when another
// run's keys moved the first letter on.
TEST_F(LogStoreTest, ALettersEntriesTakeConsecutiveKeysAfterTheCounter) {
  const std::string start = "20240307_M-ATRA_0830_";
  static const struct {
    const char* what;
    std::vector<std::string> taken;
    std::vector<std::string> written;  // keys of "a1", "a2", "a3", then "b1", "b2"
    int counter_after;
  } cases[] = {
      {"nothing taken", {}, {"000001", "000002", "000003", "000004", "000005"}, 5},
      {"another run's entry in the way", {"000002"}, {"000003", "000004", "000005", "000006", "000007"}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    db().exec("DELETE FROM GRT003");
    for (const std::string& key : c.taken)
      db().exec("INSERT INTO GRT003 VALUES ('AVISOS-AUT', '" + start + key + "', 'earlier')");
    int counter = 0;
    write_letter_entries(database(), "20240307", "M-ATRA", "0830", counter, {"a1", "a2", "a3"});
    write_letter_entries(database(), "20240307", "M-ATRA", "0830", counter, {"b1", "b2"});
    write_letter_entries(database(), "20240307", "M-ATRA", "0830", counter, {});  // writes nothing
    database().confirm_writes();
    EXPECT_EQ(counter, c.counter_after);
    std::vector<std::string> written;
    for (const auto& row : db().query("SELECT rtrim(TgeCodChav) FROM GRT003 WHERE TgeValCont <> 'earlier' "
                                      "ORDER BY TgeValCont"))
      written.push_back(row[0].substr(start.size()));
    EXPECT_EQ(written, c.written);
  }
}

// What a letter's entries cost the database does not grow with their number: one commit point and
// the same statements for one entry as for many.
TEST_F(LogStoreTest, ALettersEntriesCostOneCommitWhateverTheirNumber) {
  int counter = 0;
  write_letter_entries(database(), "20240307", "M-ATRA", "0830", counter, {"warm-up"});  // declares
  const auto cost = [&](const std::vector<std::string>& values) {
    const DataCounters before = database().counters();
    write_letter_entries(database(), "20240307", "M-ATRA", "0830", counter, values);
    database().confirm_writes();
    const DataCounters& after = database().counters();
    return std::make_pair(after.commits - before.commits, after.executes - before.executes);
  };
  const auto one = cost({"one item"});
  EXPECT_EQ(one.first, 1);
  EXPECT_EQ(cost({"item 1", "item 2", "item 3", "item 4", "item 5", "item 6"}), one);
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GRT003"), "8");
}

// A letter's values travel as one list: whatever a value holds, it is stored as it is, none becomes
// part of the statement, and a value of blanks or one that reads NULL stays a value.
TEST_F(LogStoreTest, ALettersValuesAreStoredAsTheyAreWhateverTheyHold) {
  const std::vector<std::string> values = {
      "a \"quoted\" title",      "back\\slash\\", "comma, {braces}", "NULL", "   ",
      "it's; DROP TABLE GRT003", "Zoë Ñandú"};
  int counter = 0;
  write_letter_entries(database(), "20240307", "M-ATRA", "0830", counter, values);
  database().confirm_writes();
  for (size_t k = 0; k < values.size(); ++k) {
    SCOPED_TRACE(values[k]);
    EXPECT_EQ(stored(run_log_key("20240307", "M-ATRA", "0830", static_cast<int>(k) + 1)), trim(values[k]));
  }
}

// A letter's entries are stored together or not at all: when the server refuses one of them, the
// run ends with the fatal error and none of that letter's entries is stored, while the letter before
// it, committed, stays.
TEST_F(LogStoreTest, ALetterRefusedMidwayLeavesNoneOfItsEntries) {
  db().exec(
      "CREATE FUNCTION refuse_broken() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "IF NEW.TgeValCont LIKE 'broken%' THEN RAISE EXCEPTION 'refused entry'; END IF; RETURN NEW; END $$; "
      "CREATE TRIGGER refuse_broken BEFORE INSERT ON GRT003 FOR EACH ROW EXECUTE FUNCTION refuse_broken()");
  int counter = 0;
  write_letter_entries(database(), "20240307", "M-ATRA", "0830", counter, {"first letter"});
  database().confirm_writes();
  EXPECT_THROW(
      {
        write_letter_entries(database(), "20240307", "M-ATRA", "0830", counter,
                             {"second letter, item 1", "broken item 2", "second letter, item 3"});
        database().confirm_writes();
      },
      FatalDatabaseError);
  EXPECT_EQ(db().scalar("SELECT string_agg(rtrim(TgeValCont), ';' ORDER BY TgeCodChav) FROM GRT003"),
            "first letter");
}

// Held, a letter refused midway ends the run with the fatal error when its answer is read, though it
// went without waiting: the record keeps the lines of the letters before it and none of its own, and
// nothing is committed.
TEST_F(LogStoreTest, ADryRunsLetterRefusedMidwayEndsTheRunAndRecordsNoneOfIt) {
  db().exec(
      "CREATE FUNCTION refuse_broken() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "IF NEW.TgeValCont LIKE 'broken%' THEN RAISE EXCEPTION 'refused entry'; END IF; RETURN NEW; END $$; "
      "CREATE TRIGGER refuse_broken BEFORE INSERT ON GRT003 FOR EACH ROW EXECUTE FUNCTION refuse_broken()");
  test::TempDir dir;
  const std::string record = dir.write("run-log.tsv", "");
  database().hold_writes(record);
  int counter = 0;
  write_letter_entries(database(), "20240307", "M-ATRA", "0830", counter, {"first letter"});
  EXPECT_THROW(
      {
        write_letter_entries(database(), "20240307", "M-ATRA", "0830", counter,
                             {"second letter, item 1", "broken item 2", "second letter, item 3"});
        database().confirm_writes();
      },
      FatalDatabaseError);
  std::ifstream file(record, std::ios::binary);
  const std::string lines((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(lines, "20240307_M-ATRA_0830_000001\tfirst letter\n");
  database().discard_held_writes();
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GRT003"), "0");
}

// A dry run records each stored entry of a letter beside its own value, in the order given, skipping
// none when the letter moved past another run's key.
TEST_F(LogStoreTest, ADryRunRecordsEachEntryOfALetterWithItsKey) {
  const std::string start = "20240307_M-ATRA_0830_";
  db().exec("INSERT INTO GRT003 VALUES ('AVISOS-AUT', '" + start + "000001', 'earlier')");
  test::TempDir dir;
  const std::string record = dir.write("run-log.tsv", "");
  database().hold_writes(record);
  int counter = 0;
  write_letter_entries(database(), "20240307", "M-ATRA", "0830", counter, {"one", "two", "three"});
  write_letter_entries(database(), "20240307", "M-ATRA", "0830", counter, {"four"});
  database().commit();
  std::ifstream file(record, std::ios::binary);
  const std::string lines((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(lines, start + "000002\tone\n" + start + "000003\ttwo\n" + start + "000004\tthree\n" + start +
                       "000005\tfour\n");
  database().discard_held_writes();
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GRT003"), "1");
}

// A dry run's letters send their entries as a live run's do, without waiting for the answers: later
// letters cost no round trip until something waits for them, and their lines still come in the order
// the letters wrote them.
TEST_F(LogStoreTest, ADryRunsLettersSendTheirEntriesWithoutWaiting) {
  const std::string start = "20240307_M-ATRA_0830_";
  test::TempDir dir;
  const std::string record = dir.write("run-log.tsv", "");
  database().hold_writes(record);
  int counter = 0;
  // The first letter opens the held transaction and declares the statements.
  write_letter_entries(database(), "20240307", "M-ATRA", "0830", counter, {"letter 1"});
  database().confirm_writes();
  std::string expected = start + "000001\tletter 1\n";
  const long before = database().round_trips();
  for (int letter = 2; letter <= 12; ++letter) {
    const std::string value = "letter " + std::to_string(letter);
    write_letter_entries(database(), "20240307", "M-ATRA", "0830", counter, {value, value + "b"});
    expected += run_log_key("20240307", "M-ATRA", "0830", counter - 1) + "\t" + value + "\n" +
                run_log_key("20240307", "M-ATRA", "0830", counter) + "\t" + value + "b\n";
  }
  EXPECT_EQ(database().round_trips(), before);
  database().confirm_writes();
  EXPECT_EQ(database().round_trips(), before + 1);
  std::ifstream file(record, std::ios::binary);
  const std::string lines((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(lines, expected);
  database().discard_held_writes();
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GRT003"), "0");
}

TEST(RunLogKey, LaysOutStampKindTimeAndCounter) {
  EXPECT_EQ(run_log_key("20240305", "M-ATRA", "0830", 1), "20240305_M-ATRA_0830_000001");
  EXPECT_EQ(run_log_key("20240305", "ANIVER", "2359", 123456), "20240305_ANIVER_2359_123456");
}

}  // namespace
}  // namespace tenvo
