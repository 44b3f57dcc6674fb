// A run stopped by a signal in its middle, as systemd or a person at the terminal stops it: the letters
// in flight finish and get their entries, no further letter goes, the later steps end at once as
// cancelled ones, the summary line is printed and the status is 128 + the signal's number; a second
// signal ends the program at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/fault_support.h"
#include "support/smtp_server.h"

namespace tenvo::test::faults {
namespace {

constexpr int kSessions = 4;
constexpr int kReaders = 16;

std::string reader(int n) {
  return "leitor" + std::string(n < 10 ? "0" : "") + std::to_string(n) + "@example.org";
}

// Overdue letters after the fault library's two (Ana's and Bruno's): readers 1 to kReaders, one loan
// six days late each.
std::string readers_sql() {
  const std::string n = std::to_string(kReaders);
  return "INSERT INTO EMT011 (UsbCod, UsbNom, UsbEndElet, UsbIndAtiv, UsbDatNasc) SELECT '0005' || "
         "lpad(n::text, 2, '0'), 'Leitor ' || n, 'leitor' || lpad(n::text, 2, '0') || '@example.org', 'S', "
         "'1970-01-01' FROM generate_series(1, " +
         n +
         ") n;"
         "INSERT INTO EMT012 (EptNroSequ, UsbCod) SELECT 1000 + n, '0005' || lpad(n::text, 2, '0') "
         "FROM generate_series(1, " +
         n +
         ") n;"
         "INSERT INTO ABT019 (EptNroSequ, EpiNroTomb, DocNro, UndCod, EpiIndDevo, EpiDatDevP, EpiTipPraz) "
         "SELECT 1000 + n, 5000 + n, 11, 1, 'N', '2024-03-01 10:00:00', 'D' FROM generate_series(1, " +
         n + ") n;";
}

// The program started so that the test can signal it: a shell writes its own process number and becomes
// the program (in the foreground, where SIGINT is not ignored), and the shell around it prints the
// status it ended with ("status N") after the program's own output.
struct StoppableRun {
  TempDir folder{"tenvo-stop-"};
  std::string pid_file = folder.path() + "/tenvo.pid";
  std::string err_file = folder.path() + "/stderr";
  std::future<RunResult> result;

  // err_to_file: the program's standard error goes to err_file, to be read while it runs.
  explicit StoppableRun(bool err_to_file = false) {
    RunOptions options = run_at(kRunTime);
    options.ini = *options.ini + "SMTP-SESSOES=" + std::to_string(kSessions) + "\r\n";
    options.env = {{"PID_FILE", pid_file},
                   {"ERR_FILE", err_to_file ? err_file : "/dev/stderr"},
                   {"INNER", "echo $$ > \"$PID_FILE\"; exec \"$0\" 2>>\"$ERR_FILE\""}};
    result = std::async(std::launch::async, [options] {
      return run_program("/bin/sh", {"-c", "/bin/sh -c \"$INNER\" \"$0\"; echo \"status $?\"", tenvo_path()},
                         options);
    });
  }

  // The program's process number, once its shell has written it.
  pid_t pid() const {
    for (int tries = 0; tries < 600; ++tries) {
      std::ifstream in(pid_file);
      long number = 0;
      if (in >> number && number > 0) return static_cast<pid_t>(number);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "the program's process number never came";
    return -1;
  }

  void signal(int number) const {
    const pid_t program = pid();
    if (program > 0) {
      EXPECT_EQ(kill(program, number), 0);
    }
  }

  // Waits until the program's standard error holds `text` (bounded: an event, not a measure).
  bool err_shows(const std::string& text) const {
    for (int tries = 0; tries < 600; ++tries) {
      if (file_content(err_file).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
};

// The status the surrounding shell printed; -1 when none.
int status_of(const RunResult& result) {
  const size_t at = result.out.rfind("status ");
  return at == std::string::npos ? -1 : std::stoi(result.out.substr(at + 7));
}

std::string summary_line(const std::string& out) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Tenvo 07/03/2024 ", 0) == 0) return line;
  }
  return "";
}

// The fourth overdue letter (reader 2's) waits at the server's gate while the letters after it fill the
// sessions; the signal comes then. Each letter the server accepted has its entry and no other letter
// has one; nobody got a letter twice; no letter of the later steps went; their steps and the stopped one
// say "cancelado"; the work records of the stopped step are cleared as the next step clears them.
TEST(StopSignalTest, AStopLetsTheLettersInFlightFinishAndEndsTheRunAsCancelled) {
  TENVO_SKIP_WITHOUT_DATABASE();
  const struct {
    const char* name;
    int number;
    int status;
  } cases[] = {{"SIGTERM", SIGTERM, 143}, {"SIGINT", SIGINT, 130}, {"SIGHUP", SIGHUP, 129}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SmtpServer smtp({.gate_rcpt = {reader(2)}});
    ProgramDatabase db;
    db.exec(library_sql(smtp.port()) + readers_sql());

    StoppableRun run;
    EXPECT_EQ(smtp.wait_at_gate(1), std::vector<std::string>{reader(2)});
    run.signal(c.number);
    smtp.open_gate();
    const RunResult result = run.result.get();
    EXPECT_EQ(status_of(result), c.status) << result.out << result.err;
    EXPECT_NE(result.err.find(std::string("Quorbela: Parada pedida (") + c.name + ")"), std::string::npos)
        << result.err;

    std::map<std::string, int> received;
    for (const SmtpMessage& m : smtp.messages()) {
      for (const std::string& to : m.rcpt_to) ++received[to];
    }
    for (const auto& [to, letters] : received) EXPECT_EQ(letters, 1) << to;
    EXPECT_EQ(received.count(reader(2)), 1u) << "the letter in flight at the stop did not finish";
    EXPECT_LT(received.size(), static_cast<size_t>(2 + kReaders)) << "the stop did not stop the letters";
    EXPECT_EQ(received.count("carla@example.org"), 0u) << "the reminder step ran after the stop";
    EXPECT_EQ(received.count("davi@example.org"), 0u) << "the birthday step ran after the stop";

    std::set<std::string> logged;
    const std::vector<Entry> log = run_log(db);
    for (const Entry& e : log) {
      EXPECT_NE(e.key.find("_M-ATRA_"), std::string::npos) << e.key;
      const size_t end = e.value.rfind(": ");
      ASSERT_NE(end, std::string::npos) << e.value;
      const std::string to = e.value.substr(end + 2);
      EXPECT_EQ(received.count(to), 1u) << "an entry for a letter the server does not have: " << e.value;
      EXPECT_TRUE(logged.insert(to).second) << "two entries for one letter: " << e.value;
    }
    for (const auto& [to, letters] : received) EXPECT_EQ(logged.count(to), 1u) << "no entry for " << to;

    const std::string steps = "BALCAO-01: atraso cancelado após " + std::to_string(received.size()) +
                              "; vencimento cancelado após 0; aniversário cancelado após 0; ";
    EXPECT_NE(summary_line(result.out).find(steps), std::string::npos) << result.out;
    EXPECT_EQ(work_records(db), Rows{});

    // The next run sends exactly what the stop left: across both runs every letter arrived once.
    RunOptions again = run_at(kRunTime);
    again.ini = *again.ini + "SMTP-SESSOES=" + std::to_string(kSessions) + "\r\n";
    const RunResult rerun = run_tenvo(again);
    EXPECT_EQ(rerun.exit_status, 0) << rerun.out << rerun.err;
    std::map<std::string, int> both;
    for (const SmtpMessage& m : smtp.messages()) {
      for (const std::string& to : m.rcpt_to) ++both[to];
    }
    for (int n = 1; n <= kReaders; ++n) EXPECT_EQ(both[reader(n)], 1) << reader(n);
    for (const auto& [to, letters] : both) EXPECT_EQ(letters, 1) << to;
  }
}

// The signal comes once the overdue step has selected its loans, while its purge waits for a lock the
// test holds: the step goes no further than the letter it had begun, which is not sent; no mail goes at
// all, every step says "cancelado após 0", and the status is still the signal's.
TEST(StopSignalTest, AStopBeforeTheFirstLetterSendsNothing) {
  TENVO_SKIP_WITHOUT_DATABASE();
  SmtpServer smtp;
  ProgramDatabase db;
  db.exec(library_sql(smtp.port()) + readers_sql());
  const char kOldEntry[] = "20240101_M-ATRA_0800_000001";
  db.exec(std::string("INSERT INTO GRT003 VALUES ('AVISOS-AUT', '") + kOldEntry + "', 'entrada antiga')");
  announce_selections(db);
  Session listener(db.conninfo());
  listener.exec("LISTEN tenvo_selected");
  std::optional<Session> locker(std::in_place, db.conninfo());
  locker->exec(std::string("BEGIN; SELECT 1 FROM GRT003 WHERE TgeCodChav = '") + kOldEntry + "' FOR UPDATE");

  StoppableRun run;
  EXPECT_TRUE(listener.wait_for_notification("BALCAO-01"));
  run.signal(SIGTERM);
  locker.reset();
  const RunResult result = run.result.get();
  EXPECT_EQ(status_of(result), 143) << result.out << result.err;
  EXPECT_TRUE(smtp.messages().empty());
  for (const Entry& e : run_log(db)) EXPECT_EQ(e.key, kOldEntry) << e.value;
  EXPECT_NE(
      summary_line(result.out)
          .find("BALCAO-01: atraso cancelado após 0; vencimento cancelado após 0; aniversário cancelado "
                "após 0; "),
      std::string::npos)
      << result.out;
  EXPECT_EQ(work_records(db), Rows{});
}

// A second signal while the letter in flight still waits at the gate: the program ends at once, by that
// signal, without its summary line and without the letter.
TEST(StopSignalTest, ASecondSignalEndsTheProgramAtOnce) {
  TENVO_SKIP_WITHOUT_DATABASE();
  SmtpServer smtp({.gate_rcpt = {reader(2)}});
  ProgramDatabase db;
  db.exec(library_sql(smtp.port()) + readers_sql());

  StoppableRun run(/*err_to_file=*/true);
  EXPECT_EQ(smtp.wait_at_gate(1), std::vector<std::string>{reader(2)});
  run.signal(SIGTERM);
  EXPECT_TRUE(run.err_shows("Quorbela: Parada pedida (SIGTERM)"));
  run.signal(SIGTERM);
  const RunResult result = run.result.get();
  smtp.open_gate();
  EXPECT_EQ(status_of(result), 143) << result.out << file_content(run.err_file);
  EXPECT_EQ(summary_line(result.out), "") << result.out;
  for (const SmtpMessage& m : smtp.messages()) EXPECT_NE(m.rcpt_to, std::vector<std::string>{reader(2)});
}

// A stop while the letters greylisted at their first try wait for their next one: they are not offered
// again, each gets the failure entry of its try, and the run ends without waiting out SMTP-REPETIR-APOS.
TEST(StopSignalTest, LettersWaitingForATryAgainAreNotOfferedAfterAStop) {
  TENVO_SKIP_WITHOUT_DATABASE();
  SmtpServer smtp({.greylist = true});
  ProgramDatabase db;
  db.exec(library_sql(smtp.port()));

  StoppableRun run;
  // Ana's and Bruno's overdue letters were tried once each.
  EXPECT_EQ(smtp.wait_for_sessions(2).size(), 2u);
  run.signal(SIGTERM);
  const RunResult result = run.result.get();
  EXPECT_EQ(status_of(result), 143) << result.out << result.err;
  std::vector<std::string> values;
  for (const Entry& e : run_log(db)) values.push_back(e.value);
  ASSERT_EQ(values.size(), 2u) << testing::PrintToString(values);
  for (const std::string& value : values) {
    EXPECT_NE(value.find("Greylisted, try again later). Cod: 451"), std::string::npos) << value;
  }
  EXPECT_TRUE(smtp.messages().empty());
  EXPECT_EQ(smtp.sessions().size(), 2u);
}

}  // namespace
}  // namespace tenvo::test::faults
