// Runs at the same time on one database, as real processes. The test holds a lock on an old run-log
// entry that each run's log purge deletes, so a run that has selected its loans waits there, before it
// reads its work records; a notification tells the test when a run's selection is committed. So the
// other run's clearing and selection surely fall between the first run's selection and its letters.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e/fault_support.h"
#include "support/smtp_server.h"

namespace tenvo::test::faults {
namespace {

constexpr char kOldEntry[] = "20240101_M-ATRA_0800_000001";

class ConcurrentRunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TENVO_SKIP_WITHOUT_DATABASE();
    db_.emplace();
    smtp_.emplace();
    db_->exec(library_sql(smtp_->port()));
    db_->exec(std::string("INSERT INTO GRT003 VALUES ('AVISOS-AUT', '") + kOldEntry + "', 'entrada antiga')");
    announce_selections(*db_);
    listener_.emplace(db_->conninfo());
    listener_->exec("LISTEN tenvo_selected");
    locker_.emplace(db_->conninfo());
    locker_->exec(std::string("BEGIN; SELECT 1 FROM GRT003 WHERE TgeCodChav = '") + kOldEntry +
                  "' FOR UPDATE");
  }

  // Lets the runs waiting at the purge go on.
  void release() {
    if (locker_) locker_->exec("ROLLBACK");
    locker_.reset();
  }

  void TearDown() override { release(); }

  static RunOptions options(const std::string& when, const std::string& workstation,
                            const std::string& name) {
    RunOptions o;
    o.fake_time = when;
    o.workstation = workstation;
    o.ini = "INSTITUICAO=" + name + "\r\n";
    o.timeout_seconds = 120;
    return o;
  }

  // The letters received, by the registered name their sender's display name starts with (one of
  // names): recipient, subject and body lines, in the order they arrived.
  std::map<std::string, std::vector<std::vector<std::string>>> letters_by_sender(
      size_t expected, const std::vector<std::string>& names) {
    std::map<std::string, std::vector<std::vector<std::string>>> letters;
    for (const SmtpMessage& m : smtp_->wait_for_messages(expected)) {
      std::string sender = "?";
      for (const std::string& name : names) {
        if (m.header("From").rfind("\"" + name, 0) == 0) sender = name;
      }
      std::vector<std::string> lines = letter_lines(m.body);
      lines.insert(lines.begin(), {m.rcpt_to.empty() ? "" : m.rcpt_to[0], m.header("Subject")});
      letters[sender].push_back(lines);
    }
    EXPECT_EQ(smtp_->messages().size(), expected);
    return letters;
  }

  // Checks that these are the library's four letters, each once and with its own items only.
  static void expect_library_letters(std::vector<std::vector<std::string>> letters) {
    std::sort(letters.begin(), letters.end());
    ASSERT_EQ(letters.size(), 4u);
    const struct {
      const char* recipient;
      std::vector<std::string> items;
    } expected[] = {{"ana@example.org", {"* Tombo: 345. Titulo: Dom Casmurro"}},
                    {"bruno@example.org", {"* Tombo: 346. Titulo: Vidas Secas"}},
                    {"carla@example.org", {"* Tombo: 347. Titulo: Iracema"}},
                    {"davi@example.org", {}}};
    for (size_t k = 0; k < letters.size(); ++k) {
      SCOPED_TRACE(expected[k].recipient);
      EXPECT_EQ(letters[k][0], expected[k].recipient);
      std::vector<std::string> items;
      for (const std::string& line : letters[k]) {
        if (line.rfind("* Tombo: ", 0) == 0) items.push_back(line);
      }
      EXPECT_EQ(items, expected[k].items);
    }
  }

  std::optional<ProgramDatabase> db_;
  std::optional<SmtpServer> smtp_;
  std::optional<Session> listener_;
  std::optional<Session> locker_;
};

TEST_F(ConcurrentRunsTest, TwoWorkstationsAtOnceEachSendOnlyTheirOwnLetters) {
  // Work records left by earlier runs: the second workstation's own, and a third workstation's.
  db_->exec("INSERT INTO GST018 VALUES ('BALCAO-02', '" + work_key("000123", 345, 1) +
            "', 'antigo'),"
            "  ('BALCAO-03', '" +
            work_key("000999", 999, 9) + "', 'de outra estacao')");

  // Each sends every letter of its own records: without --send-again the one that gets there later
  // would skip those the other has already sent.
  auto first = start_tenvo(options(kRunTime, "BALCAO-01", "Biblioteca Um"), {"--send-again"});
  EXPECT_TRUE(listener_->wait_for_notification("BALCAO-01"));
  auto second = start_tenvo(options("2024-03-07 08:40:00", "BALCAO-02", "Biblioteca Dois"), {"--send-again"});
  EXPECT_TRUE(listener_->wait_for_notification("BALCAO-02"));
  release();
  const RunResult a = first.get();
  const RunResult b = second.get();
  EXPECT_EQ(a.exit_status, 0) << a.err;
  EXPECT_EQ(b.exit_status, 0) << b.err;

  auto letters = letters_by_sender(8, {"Biblioteca Um", "Biblioteca Dois"});
  ASSERT_EQ(letters.size(), 2u);
  {
    SCOPED_TRACE("first workstation");
    expect_library_letters(letters["Biblioteca Um"]);
  }
  {
    SCOPED_TRACE("second workstation");
    expect_library_letters(letters["Biblioteca Dois"]);
  }
  std::vector<Entry> expected = library_sent_entries("0830");
  for (const Entry& e : library_sent_entries("0840")) expected.push_back(e);
  EXPECT_EQ(run_log(*db_), sorted(expected));
  // Each keeps the records of its last notice run; the third workstation's are untouched.
  EXPECT_EQ(work_records(*db_), (Rows{{"BALCAO-01", work_key("000300", 347, 3)},
                                      {"BALCAO-02", work_key("000300", 347, 3)},
                                      {"BALCAO-03", work_key("000999", 999, 9)}}));
}

// Two workstations whose runs start in the same minute build the same keys; both wait at the purge and
// then write their entries at the same time. Every entry of both is kept: each kind's keys run from
// 000001 without a gap, and the values are those of the two runs.
TEST_F(ConcurrentRunsTest, TwoWorkstationsStartedInTheSameMinuteKeepEveryEntry) {
  // Each clock starts at 08:30:00 when its program starts; each sends every letter (--send-again).
  auto first = start_tenvo(options(kRunTime, "BALCAO-01", "Biblioteca Um"), {"--send-again"});
  EXPECT_TRUE(listener_->wait_for_notification("BALCAO-01"));
  auto second = start_tenvo(options(kRunTime, "BALCAO-02", "Biblioteca Dois"), {"--send-again"});
  EXPECT_TRUE(listener_->wait_for_notification("BALCAO-02"));
  release();
  const RunResult a = first.get();
  const RunResult b = second.get();
  EXPECT_EQ(a.exit_status, 0) << a.err;
  EXPECT_EQ(b.exit_status, 0) << b.err;
  auto letters = letters_by_sender(8, {"Biblioteca Um", "Biblioteca Dois"});
  EXPECT_EQ(letters["Biblioteca Um"].size(), 4u);
  EXPECT_EQ(letters["Biblioteca Dois"].size(), 4u);

  // Each kind's entries: keys in order, values sorted (which run wrote which counter is open).
  std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>> got, expected;
  const auto add = [](auto& by_kind, const Entry& e) {
    const std::string start = e.key.substr(0, e.key.size() - 6);
    by_kind[start].first.push_back(e.key.substr(start.size()));
    by_kind[start].second.push_back(e.value);
  };
  for (const Entry& e : run_log(*db_)) {
    if (e.key != kOldEntry) add(got, e);
  }
  for (int run = 0; run < 2; ++run) {
    for (const Entry& e : library_sent_entries("0830")) add(expected, e);
  }
  for (auto& [start, entries] : expected) {
    entries.first.clear();
    for (size_t k = 1; k <= entries.second.size(); ++k) entries.first.push_back("00000" + std::to_string(k));
  }
  for (auto* by_kind : {&got, &expected}) {
    for (auto& [start, entries] : *by_kind) std::sort(entries.second.begin(), entries.second.end());
  }
  EXPECT_EQ(got, expected);
}

TEST_F(ConcurrentRunsTest, SecondRunOnOneWorkstationEndsEarlyWhileTheFirstGoesOn) {
  auto first = start_tenvo(options(kRunTime, "BALCAO-01", "Biblioteca Um"));
  EXPECT_TRUE(listener_->wait_for_notification("BALCAO-01"));
  auto second = start_tenvo(options("2024-03-07 08:31:00", "BALCAO-01", "Biblioteca Um"));
  // Bounds the wait: a second run that did not end early waits at the purge like the first.
  const bool ended_early = second.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(ended_early) << "the second run did not end while the first was under way";
  const Entry early_end{std::string(kStamp) + "_D-ERRO_000001",
                        "Execução encerrada: outra execução em andamento na estação BALCAO-01."};
  if (ended_early) {
    EXPECT_EQ(run_log(*db_), (std::vector<Entry>{{kOldEntry, "entrada antiga"}, early_end}));
  }
  release();
  const RunResult a = first.get();
  const RunResult b = second.get();
  EXPECT_EQ(a.exit_status, 0) << a.err;
  EXPECT_EQ(b.exit_status, 2) << b.err;

  auto letters = letters_by_sender(4, {"Biblioteca Um"});
  EXPECT_EQ(letters.size(), 1u);
  expect_library_letters(letters["Biblioteca Um"]);
  std::vector<Entry> expected = library_sent_entries("0830");
  expected.push_back(early_end);
  EXPECT_EQ(run_log(*db_), sorted(expected));
  EXPECT_EQ(work_records(*db_), (Rows{{"BALCAO-01", work_key("000300", 347, 3)}}));

  // The lock went with the first run's session: the next run of the workstation is a normal one (that
  // sends its letters again, as asked).
  const RunResult next =
      run_tenvo({"--send-again"}, options("2024-03-07 08:45:00", "BALCAO-01", "Biblioteca Um"));
  EXPECT_EQ(next.exit_status, 0) << next.err;
  EXPECT_EQ(smtp_->wait_for_messages(8).size(), 8u);
}

// A dry run is still a run of its workstation: while another run holds the workstation, it ends early.
// Its early-end text is on standard error; the entry is rolled back like every other write, and the
// folder the dry run made is taken away again.
TEST_F(ConcurrentRunsTest, DryRunMeetsTheGuardOfTheWorkstation) {
  Session live(db_->conninfo());
  live.exec("SELECT pg_advisory_lock(hashtextextended('tenvo-run BALCAO-01', 0))");
  TempDir dir("tenvo-dry-guard-");
  RunOptions o = options("", "BALCAO-01", "Biblioteca Municipal");
  const RunResult dry = run_tenvo({"--dry-run=" + dir.path() + "/saida", "--date=2024-03-07T08:30"}, o);
  EXPECT_EQ(dry.exit_status, 2) << dry.err;
  const std::string entry = "Execução encerrada: outra execução em andamento na estação BALCAO-01.";
  EXPECT_NE(dry.err.find("Tenvo 07/03/2024 08:30: " + entry), std::string::npos) << dry.err;
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(db_->scalar("SELECT count(*) FROM GRT003"), "1");  // the old entry alone
  EXPECT_TRUE(smtp_->messages().empty());
}

}  // namespace
}  // namespace tenvo::test::faults
