// Several SMTP sessions at once, as the real process meets them: recipients whose server answers late
// let later letters overtake them, yet the run log is that of a run with one session; a database that
// ends while letters are in flight leaves at most the letters of the open sessions without entries; and a
// cap on the messages begun per minute holds at the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/fault_support.h"
#include "support/smtp_server.h"

namespace tenvo::test::faults {
namespace {

constexpr int kSessions = 4;

// The address of the n-th reader of more_letters_sql.
std::string reader(int n) {
  return "leitor" + std::string(n < 10 ? "0" : "") + std::to_string(n) + "@example.org";
}

std::string reader_code(int n) {
  return "0005" + std::string(n < 10 ? "0" : "") + std::to_string(n);
}

long reader_tombo(int n, int item) {
  return 5000 + 10 * n + item;
}

// Overdue letters after the fault library's two (Ana's and Bruno's): readers 1 to `readers`, borrower
// codes 000501 on, each with `items` loans six days late, tombos reader_tombo(n, 1) on.
std::string more_letters_sql(int readers, int items) {
  const std::string n = std::to_string(readers), k = std::to_string(items);
  return "INSERT INTO EMT011 (UsbCod, UsbNom, UsbEndElet, UsbIndAtiv, UsbDatNasc) SELECT '0005' || "
         "lpad(n::text, 2, '0'), 'Leitor ' || n, 'leitor' || lpad(n::text, 2, '0') || '@example.org', 'S', "
         "'1970-01-01' FROM generate_series(1, " +
         n +
         ") n;"
         "INSERT INTO EMT012 (EptNroSequ, UsbCod) SELECT 1000 + 10 * n + k, '0005' || lpad(n::text, 2, '0') "
         "FROM generate_series(1, " +
         n + ") n, generate_series(1, " + k +
         ") k;"
         "INSERT INTO ABT019 (EptNroSequ, EpiNroTomb, DocNro, UndCod, EpiIndDevo, EpiDatDevP, EpiTipPraz) "
         "SELECT 1000 + 10 * n + k, 5000 + 10 * n + k, 11, 1, 'N', '2024-03-01 10:00:00', 'D' "
         "FROM generate_series(1, " +
         n + ") n, generate_series(1, " + k + ") k;";
}

// The overdue recipients in letter order: Ana, Bruno, then the readers.
std::vector<std::string> overdue_recipients(int readers) {
  std::vector<std::string> recipients = {"ana@example.org", "bruno@example.org"};
  for (int n = 1; n <= readers; ++n) recipients.push_back(reader(n));
  return recipients;
}

// The entries of a run started at hhmm in which every mail went: the fault library's (all of them, or
// its overdue letters alone) and then the readers' items.
std::vector<Entry> sent_entries(const std::string& hhmm, int readers, int items, bool whole_library = true) {
  std::vector<Entry> entries;
  for (const Entry& e : library_sent_entries(hhmm)) {
    if (whole_library || e.key.find("_M-ATRA_") != std::string::npos) entries.push_back(e);
  }
  int counter = 2;
  for (int n = 1; n <= readers; ++n) {
    for (int item = 1; item <= items; ++item) {
      char number[8];
      std::snprintf(number, sizeof number, "%06d", ++counter);
      entries.push_back({std::string(kStamp) + "_M-ATRA_" + hhmm + "_" + number,
                         item_entry(reader_tombo(n, item), reader_code(n), reader(n))});
    }
  }
  return sorted(entries);
}

// A run of the fault clock with these further settings-file lines.
RunOptions run_with(const std::string& settings, const std::string& when = kRunTime) {
  RunOptions options = run_at(when);
  options.ini = *options.ini + settings;
  return options;
}

std::string sessions_setting(int sessions) {
  return "SMTP-SESSOES=" + std::to_string(sessions) + "\r\n";
}

// The first overdue recipient of each finished connection, in the order the connections ended.
std::vector<std::string> overdue_finish_order(const std::vector<SmtpSession>& sessions, int readers) {
  const std::vector<std::string> overdue = overdue_recipients(readers);
  std::vector<std::string> order;
  for (const SmtpSession& s : sessions) {
    const std::vector<std::string> to = s.recipients();
    if (!to.empty() && std::find(overdue.begin(), overdue.end(), to[0]) != overdue.end())
      order.push_back(to[0]);
  }
  return order;
}

// What one run with slow recipients left: its result, run log, letters (whole messages without their
// stamps, sorted) and the server's connections.
struct SlowRun {
  RunResult result;
  std::vector<Entry> log;
  std::vector<std::string> letters;
  std::vector<SmtpSession> sessions;
};

constexpr int kSlowReaders = 4;

// The fault library and four readers with two items each, on a fresh database, the second and the
// fourth overdue letter (Bruno's and reader 2's) answered late at RCPT; the server offers PIPELINING
// when asked.
SlowRun run_with_slow_recipients(int sessions, bool pipelining = false) {
  SmtpServer smtp({.slow_rcpt = {{"bruno@example.org", 1.5}, {reader(2), 1.5}}, .pipelining = pipelining});
  ProgramDatabase db;
  db.exec(library_sql(smtp.port()) + more_letters_sql(kSlowReaders, 2));
  SlowRun run;
  run.result = run_tenvo(run_with(sessions_setting(sessions)));
  // Six overdue letters, the reminder and the greeting.
  for (const SmtpMessage& m : smtp.wait_for_messages(8)) run.letters.push_back(without_message_stamp(m.raw));
  std::sort(run.letters.begin(), run.letters.end());
  run.sessions = smtp.wait_for_sessions(8);
  run.log = run_log(db);
  return run;
}

TEST(MailSessionsTest, SlowRecipientsOvertakenByLaterLettersLeaveTheRunLogOfOneSession) {
  TENVO_SKIP_WITHOUT_DATABASE();
  const SlowRun one = run_with_slow_recipients(1);
  // The envelopes of the four sessions go pipelined: the same entries and letters still.
  const SlowRun four = run_with_slow_recipients(kSessions, /*pipelining=*/true);
  EXPECT_EQ(one.result.exit_status, 0) << one.result.err;
  EXPECT_EQ(four.result.exit_status, 0) << four.result.err;

  EXPECT_EQ(one.log, sent_entries("0830", kSlowReaders, 2));
  EXPECT_EQ(four.log, one.log);
  EXPECT_EQ(four.letters, one.letters);

  // One session finishes its letters in letter order; with four, later letters overtook the slow ones.
  const std::vector<std::string> letter_order = overdue_recipients(kSlowReaders);
  EXPECT_EQ(overdue_finish_order(one.sessions, kSlowReaders), letter_order);
  const std::vector<std::string> finished = overdue_finish_order(four.sessions, kSlowReaders);
  EXPECT_TRUE(
      std::is_permutation(finished.begin(), finished.end(), letter_order.begin(), letter_order.end()));
  EXPECT_NE(finished, letter_order) << "no letter overtook a slow one: the sessions did not overlap";
}

// The program's session ends while the fourth overdue letter waits at the server's gate, with the letters
// after it free to go. The run ends with the fatal database error; the entries it kept are those of the
// first letters in letter order, each for a letter the server has; at most one letter per session went
// without its entries; nobody got a letter twice; and the next run is a normal one.
TEST(MailSessionsTest, DatabaseEndedWhileLettersAreInFlightLeavesAtMostTheSessionsUnlogged) {
  TENVO_SKIP_WITHOUT_DATABASE();
  constexpr int kReaders = 6;
  SmtpServer smtp({.gate_rcpt = {reader(2)}});
  ProgramDatabase db;
  db.exec(library_sql(smtp.port()) + more_letters_sql(kReaders, 1));

  auto run = start_tenvo(run_with(sessions_setting(kSessions)));
  EXPECT_EQ(smtp.wait_at_gate(1), std::vector<std::string>{reader(2)});
  const std::string ended = db.scalar(
      "SELECT count(*) FILTER (WHERE pg_terminate_backend(pid, 30000)) FROM pg_stat_activity "
      "WHERE datname = 'lumbra_prd' AND application_name = 'tenvo'");
  smtp.open_gate();
  const RunResult result = run.get();
  EXPECT_NE(ended, "0");
  EXPECT_EQ(result.exit_status, 1) << result.err;
  EXPECT_EQ(result.err.rfind("Quorbela: Error:-10000. The text for the message is: \"", 0), 0u) << result.err;
  EXPECT_NE(result.err.find("\" Aborting.\n"), std::string::npos) << result.err;

  std::map<std::string, int> received;
  for (const SmtpMessage& m : smtp.messages()) {
    for (const std::string& to : m.rcpt_to) ++received[to];
  }
  for (const auto& [to, letters] : received) EXPECT_EQ(letters, 1) << to;

  const std::vector<Entry> log = run_log(db);
  const std::vector<Entry> overdue = sent_entries("0830", kReaders, 1, /*whole_library=*/false);
  ASSERT_LE(log.size(), overdue.size());
  EXPECT_EQ(log, std::vector<Entry>(overdue.begin(), overdue.begin() + log.size()));
  std::set<std::string> logged;
  for (const Entry& e : log) {
    const std::string to = e.value.substr(e.value.rfind(": ") + 2);
    EXPECT_EQ(received.count(to), 1u) << "an entry for a letter the server does not have: " << e.value;
    logged.insert(to);
  }
  size_t unlogged = 0;
  for (const auto& [to, letters] : received) unlogged += logged.count(to) == 0;
  EXPECT_LE(unlogged, static_cast<size_t>(kSessions));

  // Sending every letter again, as asked: otherwise it would skip those with entries.
  const RunResult next =
      run_tenvo({"--send-again"}, run_with(sessions_setting(kSessions), "2024-03-07 08:45:00"));
  EXPECT_EQ(next.exit_status, 0) << next.err;
  std::vector<Entry> expected = log;
  for (const Entry& e : sent_entries("0845", kReaders, 1)) expected.push_back(e);
  EXPECT_EQ(run_log(db), sorted(expected));
}

// Five mails over the three steps (three overdue letters, the reminder and the greeting), four sessions
// and at most three messages begun a minute: every mail goes, and the MAIL commands the server saw never
// number more than three within 60 seconds, the steps counted together. The run takes a minute.
TEST(MailSessionsTest, MessagesPerMinuteCapHoldsAtTheServer) {
  TENVO_SKIP_WITHOUT_DATABASE();
  constexpr int kCap = 3;
  SmtpServer smtp;
  ProgramDatabase db;
  db.exec(library_sql(smtp.port()) + more_letters_sql(1, 1));
  RunOptions options =
      run_with(sessions_setting(kSessions) + "SMTP-POR-MINUTO=" + std::to_string(kCap) + "\r\n");
  options.timeout_seconds = 300;
  const RunResult result = run_tenvo(options);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  // The greeting step begins once the reminder, held back a minute, has gone: at 08:31.
  std::vector<Entry> expected = sent_entries("0830", 1, 1);
  ASSERT_EQ(expected[0].key, std::string(kStamp) + "_ANIVER_0830_000001");
  expected[0].key = std::string(kStamp) + "_ANIVER_0831_000001";
  EXPECT_EQ(run_log(db), expected);

  std::vector<double> mail_times;
  for (const SmtpSession& s : smtp.wait_for_sessions(5)) {
    if (s.time_of("MAIL") > 0) mail_times.push_back(s.time_of("MAIL"));
  }
  ASSERT_EQ(mail_times.size(), 5u);
  std::sort(mail_times.begin(), mail_times.end());
  // A window from one MAIL on holds more than kCap of them when the kCap-th after it is under 60 s later.
  for (size_t k = 0; k + kCap < mail_times.size(); ++k) {
    EXPECT_GE(mail_times[k + kCap] - mail_times[k], 60.0) << "MAIL " << k + 1 << " and " << k + kCap + 1;
  }
}

}  // namespace
}  // namespace tenvo::test::faults
