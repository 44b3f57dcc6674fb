// Database faults as the real process meets them: the server ending the program's session in the
// middle of a run, a server that stops answering, and a database whose default collation ignores blanks
// and punctuation.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/fault_support.h"
#include "support/collated_database.h"
#include "support/smtp_server.h"

namespace tenvo::test::faults {
namespace {

class DatabaseGoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TENVO_SKIP_WITHOUT_DATABASE();
    db_.emplace();
  }

  // The test's own uncommitted entry under the key of the n-th overdue entry: the program's insert of
  // that key waits until the holder ends its transaction.
  void hold_entry_key(Session& holder, int n) {
    const std::string key = std::string(kStamp) + "_M-ATRA_0830_00000" + std::to_string(n);
    holder.exec("BEGIN; INSERT INTO GRT003 VALUES ('AVISOS-AUT', '" + key + "', 'held by the test')");
  }

  // Ends the program's database session; the number of sessions ended.
  std::string end_program_session() {
    return db_->scalar(
        "SELECT count(*) FILTER (WHERE pg_terminate_backend(pid, 30000)) FROM pg_stat_activity "
        "WHERE datname = 'lumbra_prd' AND application_name = 'tenvo'");
  }

  std::optional<ProgramDatabase> db_;
};

// The session ends once the second letter has gone out and before its entry can be stored: the entry of
// the first letter stays, the second letter's is not there at all, and the next run is a normal one
// that sends every letter but the first, whose entry says it went.
TEST_F(DatabaseGoneTest, SessionEndedBetweenTwoLettersEndsFatallyKeepingWhatWasCommitted) {
  SmtpServer smtp;
  db_->exec(library_sql(smtp.port()));
  // Holding the second letter's entry key makes the program wait at that insert, so the session surely
  // ends before the program gets past it.
  Session holder(db_->conninfo());
  hold_entry_key(holder, 2);

  auto run = start_tenvo(run_at(kRunTime));
  smtp.wait_for_messages(2);
  const std::string ended = end_program_session();
  holder.exec("ROLLBACK");
  const RunResult result = run.get();
  EXPECT_EQ(ended, "1");
  EXPECT_EQ(result.exit_status, 1) << result.err;
  EXPECT_EQ(result.err.rfind("Quorbela: Error:-10000. The text for the message is: \"", 0), 0u) << result.err;
  EXPECT_NE(result.err.find("\" Aborting.\n"), std::string::npos) << result.err;

  // What was committed before the end is all there; nothing after it.
  const std::vector<Entry> first_letter = {library_sent_entries()[1]};
  EXPECT_EQ(run_log(*db_), first_letter);
  EXPECT_EQ(work_records(*db_),
            (Rows{{"BALCAO-01", work_key("000123", 345, 1)}, {"BALCAO-01", work_key("000200", 346, 2)}}));
  EXPECT_EQ(smtp.messages().size(), 2u);

  const RunResult next = run_tenvo(run_at("2024-03-07 08:45:00"));
  EXPECT_EQ(next.exit_status, 0) << next.err;
  const std::vector<Entry> again = library_sent_entries("0845");
  std::vector<Entry> expected = first_letter;
  expected.push_back(again[0]);
  expected.push_back({again[1].key, again[2].value});  // the second letter, the step's first entry now
  expected.push_back(again[3]);
  EXPECT_EQ(run_log(*db_), sorted(expected));
  EXPECT_EQ(smtp.wait_for_messages(5).size(), 5u);
}

// With one session a letter leaves only once the entries of the letter before are committed: with the
// first letter's entry held up by the test's own uncommitted entry under its key, the second letter
// waits, and when the session then ends it never goes at all.
TEST_F(DatabaseGoneTest, NoLetterLeavesWhileTheEntriesBeforeItAreUnconfirmed) {
  SmtpServer smtp;
  db_->exec(library_sql(smtp.port()));
  Session holder(db_->conninfo());
  hold_entry_key(holder, 1);

  RunOptions options = run_at(kRunTime);
  options.ini = *options.ini + "SMTP-SESSOES=1\r\n";
  auto run = start_tenvo(options);
  smtp.wait_for_messages(1);
  // The program's insert waits for the test's transaction; the second letter is ready by now.
  const auto waiting = [&] {
    return db_->scalar("SELECT count(*) FROM pg_stat_activity WHERE datname = 'lumbra_prd' AND "
                       "application_name = 'tenvo' AND wait_event_type = 'Lock'") == "1";
  };
  for (int tries = 0; tries < 600 && !waiting(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(waiting());
  // Time enough for a letter that did not wait to arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(smtp.messages().size(), 1u);
  end_program_session();
  holder.exec("ROLLBACK");
  const RunResult result = run.get();
  EXPECT_EQ(result.exit_status, 1) << result.err;
  EXPECT_EQ(smtp.messages().size(), 1u);
  EXPECT_TRUE(run_log(*db_).empty());
}

// Keeps a server process stopped (SIGSTOP) for its life, and lets it go on (SIGCONT) at its end, so that
// the cluster can end it and the test's database can be dropped.
class StoppedProcess {
 public:
  explicit StoppedProcess(pid_t pid) : pid_(pid), stopped_(kill(pid, SIGSTOP) == 0) {}
  ~StoppedProcess() {
    if (stopped_) kill(pid_, SIGCONT);
  }
  StoppedProcess(const StoppedProcess&) = delete;
  StoppedProcess& operator=(const StoppedProcess&) = delete;
  bool stopped() const { return stopped_; }

 private:
  pid_t pid_;
  bool stopped_;
};

// The program's session is stopped while it waits for the test's lock, and the lock is then let go: the
// server never answers the statement. The run ends as a fatal database error once BANCO-TEMPO is over,
// saying so, and no letter leaves after that point.
TEST_F(DatabaseGoneTest, ServerThatStopsAnsweringEndsTheRunAfterTheAnswerTime) {
  SmtpServer smtp;
  db_->exec(library_sql(smtp.port()));
  Session holder(db_->conninfo());
  hold_entry_key(holder, 2);

  RunOptions options = run_at(kRunTime);
  options.ini = *options.ini + "BANCO-TEMPO=3\r\n";
  auto run = start_tenvo(options);
  smtp.wait_for_messages(2);
  const auto waiting_backend = [&] {
    const Rows rows = db_->query(
        "SELECT pid FROM pg_stat_activity WHERE datname = 'lumbra_prd' AND application_name = 'tenvo' AND "
        "wait_event_type = 'Lock'");
    return rows.empty() ? std::string() : rows[0][0];
  };
  std::string backend = waiting_backend();
  for (int tries = 0; tries < 600 && backend.empty(); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    backend = waiting_backend();
  }
  ASSERT_FALSE(backend.empty());
  StoppedProcess stopped(static_cast<pid_t>(std::stol(backend)));
  ASSERT_TRUE(stopped.stopped()) << "cannot stop the server process " << backend;
  holder.exec("ROLLBACK");

  const RunResult result = run.get();
  EXPECT_EQ(result.exit_status, 1) << result.err;
  EXPECT_EQ(
      result.err.rfind("Quorbela: Error:-10000. The text for the message is: \"the database server stopped "
                       "answering: no answer within 3 seconds (BANCO-TEMPO) SQLState:08006\" Aborting.",
                       0),
      0u)
      << result.err;
  EXPECT_EQ(smtp.messages().size(), 2u);
}

// What a run leaves that the collation could change: the letters (one per borrower, items in tombo
// order), the entry counters of the greetings and the purged entries.
struct Outcome {
  std::vector<std::vector<std::string>> letters;  // recipient, subject, then the body lines
  std::vector<Entry> run_log;
};

// Borrower codes and keys that a collation ignoring blanks and punctuation orders differently from code
// order: the work record of B1's tombo 5 sorts between those of B's tombos 10 and 9 there, which would
// split B's letter in two; "A1" sorts before "A 2"; and "2024010_1_..." reads as a key of 1 January.
const char kCollationLibrary[] =
    "INSERT INTO GST017 (CfgCod, CfgValCont) VALUES ('ID-VERSAO', '16.3'), ('AVISOS-AUT', '005 007'),"
    "  ('NOME-SMTP', '127.0.0.1'), ('PORTA-SMTP', '%PORT%');"
    "INSERT INTO CPT005 (ParCod, ParIndAute, ParTipForm, ParNomCida, ParNomRepo, ParDesEndE) VALUES"
    "  (1, 'N', 'A', 'Recife', 'Ana Bibliotecaria', 'biblioteca@example.org');"
    "INSERT INTO T0048 (UndCod, UndNomComp) VALUES (1, 'Central');"
    "INSERT INTO T0008 (DocNro, DocDesL1Ti) VALUES (11, 'Dom Casmurro'), (12, 'Vidas Secas'),"
    "  (13, 'Iracema');"
    "INSERT INTO EMT011 (UsbCod, UsbNom, UsbEndElet, UsbIndAtiv, UsbDatNasc) VALUES"
    "  ('B', 'Beatriz', 'beatriz@example.org', 'N', '1980-01-15'),"
    "  ('B1', 'Bento', 'bento@example.org', 'N', '1980-01-15'),"
    "  ('A 2', 'Alice', 'alice@example.org', 'S', '1990-03-07'),"
    "  ('A1', 'Artur', 'artur@example.org', 'S', '1985-03-07');"
    "INSERT INTO EMT012 (EptNroSequ, UsbCod) VALUES (1, 'B'), (2, 'B'), (3, 'B1');"
    "INSERT INTO ABT019 (EptNroSequ, EpiNroTomb, DocNro, UndCod, EpiIndDevo, EpiDatDevP, EpiTipPraz) VALUES"
    "  (1, 9, 11, 1, 'N', '2024-03-01 10:00:00', 'D'), (2, 10, 12, 1, 'N', '2024-03-01 10:00:00', 'D'),"
    "  (3, 5, 13, 1, 'N', '2024-03-01 10:00:00', 'D');"
    "INSERT INTO ABT0311 (CarNro, CadNroSeq, CadDescric) VALUES (5, 1, 'Prezado(a),'), (7, 1, 'Parabens!');"
    // The purge of 7 March takes the entries up to 7 January, from 1 January 1990 on.
    "INSERT INTO GRT003 VALUES ('AVISOS-AUT', '19891231_M-ATRA_0800_000001', 'antes de 1990'),"
    "  ('AVISOS-AUT', '19900101_M-VENC_0800_000001', 'primeiro dia'),"
    "  ('AVISOS-AUT', '20240107_D-ERRO_000001', 'ultimo dia'),"
    "  ('AVISOS-AUT', '20240107_M-ATRA_0830_000001', 'ultimo dia'),"
    "  ('AVISOS-AUT', '20240108_ANIVER_0900_000001', 'dia seguinte'),"
    "  ('AVISOS-AUT', '2024010_1_M-ATRA_0830_00001', 'chave alheia'),"
    "  ('OUTRA-TAB', '20240101_M-ATRA_0830_000001', 'outra tabela');";

Outcome run_collation_library(TestDatabase& db) {
  SmtpServer smtp;
  std::string sql = kCollationLibrary;
  sql.replace(sql.find("%PORT%"), 6, std::to_string(smtp.port()));
  db.exec(sql);
  const RunResult result = run_tenvo(run_at(kRunTime));
  EXPECT_EQ(result.exit_status, 0) << result.err;
  Outcome outcome;
  outcome.run_log = run_log(db);
  for (const SmtpMessage& m : in_letter_order(smtp.wait_for_messages(4), step_values(outcome.run_log))) {
    std::vector<std::string> letter = {m.rcpt_to.empty() ? "" : m.rcpt_to[0], m.header("Subject")};
    for (const std::string& line : letter_lines(m.body)) letter.push_back(line);
    outcome.letters.push_back(letter);
  }
  return outcome;
}

TEST(CollationTest, BlankBlindCollationGivesTheSameLettersAndPurgeAsCodeOrder) {
  TENVO_SKIP_WITHOUT_DATABASE();
  Outcome code_order;
  {
    ProgramDatabase db;
    code_order = run_collation_library(db);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM GRT003 WHERE TgeCodTabe = 'OUTRA-TAB'"), "1");
  }
  Outcome blank_blind;
  {
    CollatedDatabase db(kBlankBlindLocale, "lumbra_prd");
    // The database itself orders the keys the other way.
    ASSERT_EQ(db.scalar("SELECT '" + work_key("B1", 5, 3) + "'::char(35) < '" + work_key("B", 9, 1) +
                        "'::char(35)"),
              "t");
    blank_blind = run_collation_library(db);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM GRT003 WHERE TgeCodTabe = 'OUTRA-TAB'"), "1");
  }

  // Code order itself: B's two items in one letter, then B1's; Alice ("A 2") greeted before Artur.
  ASSERT_EQ(code_order.letters.size(), 4u);
  EXPECT_EQ(code_order.letters[0][0], "beatriz@example.org");
  EXPECT_EQ(code_order.letters[1][0], "bento@example.org");
  const std::vector<std::string>& beatriz = code_order.letters[0];
  EXPECT_NE(std::find(beatriz.begin(), beatriz.end(), "* Tombo: 9. Titulo: Dom Casmurro"), beatriz.end());
  EXPECT_NE(std::find(beatriz.begin(), beatriz.end(), "* Tombo: 10. Titulo: Vidas Secas"), beatriz.end());
  const std::string day = kStamp;
  EXPECT_EQ(code_order.run_log,
            sorted({{"19891231_M-ATRA_0800_000001", "antes de 1990"},
                    {"20240108_ANIVER_0900_000001", "dia seguinte"},
                    {"2024010_1_M-ATRA_0830_00001", "chave alheia"},
                    {day + "_ANIVER_0830_000001", "E-mail enviado p/ A 2 (Alice) alice@example.org"},
                    {day + "_ANIVER_0830_000002", "E-mail enviado p/ A1 (Artur) artur@example.org"},
                    {day + "_M-ATRA_0830_000001", item_entry(9, "B", "beatriz@example.org")},
                    {day + "_M-ATRA_0830_000002", item_entry(10, "B", "beatriz@example.org")},
                    {day + "_M-ATRA_0830_000003", item_entry(5, "B1", "bento@example.org")}}));

  // And the other collation changes none of it.
  EXPECT_EQ(blank_blind.letters, code_order.letters);
  EXPECT_EQ(blank_blind.run_log, code_order.run_log);
}

}  // namespace
}  // namespace tenvo::test::faults
