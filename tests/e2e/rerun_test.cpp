// A second run on the same day, as the real process: it sends only the letters and greetings that have
// not gone (an outage's failures, a letter with a new item), says how many it skipped, and sends them
// all again with --send-again. Every run that reached its steps leaves its summary entry, a run with
// nothing to send too.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "e2e/fault_support.h"
#include "support/smtp_server.h"

namespace tenvo::test::faults {
namespace {

class RerunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TENVO_SKIP_WITHOUT_DATABASE();
    db_.emplace();
    smtp_.emplace();
    db_->exec(library_sql(smtp_->port()));
  }

  // The letters go to the server on this port from the next run on.
  void use_mail_port(int port) {
    db_->exec("UPDATE GST017 SET CfgValCont = '" + std::to_string(port) + "' WHERE CfgCod = 'PORTA-SMTP'");
  }

  static RunResult run(const std::string& when, const std::vector<std::string>& args = {}) {
    const RunResult result = run_tenvo(args, run_at(when));
    EXPECT_EQ(result.exit_status, 0) << result.err;
    return result;
  }

  // The first recipient of each message, sorted.
  static std::vector<std::string> recipients(const std::vector<SmtpMessage>& messages) {
    std::vector<std::string> to;
    for (const SmtpMessage& m : messages) to.push_back(m.rcpt_to.empty() ? "" : m.rcpt_to[0]);
    std::sort(to.begin(), to.end());
    return to;
  }

  std::optional<ProgramDatabase> db_;
  std::optional<SmtpServer> smtp_;
};

TEST_F(RerunTest, ARerunAfterACompleteRunSendsNothingAndSaysSo) {
  run(kRunTime);
  ASSERT_EQ(smtp_->wait_for_messages(4).size(), 4u);
  const RunResult rerun = run("2024-03-07 09:15:00");
  EXPECT_EQ(
      rerun.out.rfind("Tenvo 07/03/2024 09:15 BALCAO-01: atraso 0 enviadas, 0 com erro, 2 já enviadas hoje; "
                      "vencimento 0 enviadas, 0 com erro, 1 já enviadas hoje; aniversário 0 enviadas, 0 com "
                      "erro, 1 já enviadas hoje; 0 usuários sem e-mail; 0 registros apagados; ",
                      0),
      0u)
      << rerun.out;
  EXPECT_EQ(smtp_->messages().size(), 4u);
  // Skipped letters get no entry; each run has its summary entry.
  EXPECT_EQ(run_log(*db_), library_sent_entries("0830"));
  const std::vector<Entry> summaries = summary_entries(*db_);
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0].key, std::string(kStamp) + "_RESUMO_0830_000001");
  EXPECT_EQ(summaries[1].key, std::string(kStamp) + "_RESUMO_0915_000001");
  // The line with three steps' skipped letters is longer than the column: the entry holds its start.
  EXPECT_EQ(rerun.out.rfind(summaries[1].value, 0), 0u) << summaries[1].value;
  EXPECT_EQ(char_length(summaries[1].value), 200u);
}

// The morning report of a rerun names each letter it skipped: borrower, name and addresses.
TEST_F(RerunTest, TheReportOfARerunNamesTheLettersItSkipped) {
  run(kRunTime);
  ASSERT_EQ(smtp_->wait_for_messages(4).size(), 4u);
  RunOptions options = run_at("2024-03-07 09:00:00");
  *options.ini += "RELATORIO=chefe@example.org\r\n";
  const RunResult rerun = run_tenvo(options);
  ASSERT_EQ(rerun.exit_status, 0) << rerun.err;
  const std::vector<SmtpMessage> messages = smtp_->wait_for_messages(5);
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[4].rcpt_to, std::vector<std::string>{"chefe@example.org"});
  const std::string body = messages[4].body;
  EXPECT_NE(body.find("Já enviadas hoje, não enviadas de novo (4):\r\n"
                      "  atraso: 000123 Ana Souza (ana@example.org)\r\n"
                      "  atraso: 000200 Bruno Lima (bruno@example.org)\r\n"
                      "  vencimento: 000300 Carla Dias (carla@example.org)\r\n"
                      "  aniversário: 000400 Davi Rocha (davi@example.org)\r\n"),
            std::string::npos)
      << body;
}

// The first run meets a server that refuses two of the four recipients; the next one, on a server that
// takes them, sends exactly those two, and a dry run before it shows just them.
TEST_F(RerunTest, ARerunAfterAnOutageSendsExactlyTheLettersThatFailed) {
  SmtpServer refusing({.reject_rcpt = {"bruno@example.org", "davi@example.org"}});
  use_mail_port(refusing.port());
  run(kRunTime);
  EXPECT_EQ(recipients(refusing.wait_for_messages(2)),
            (std::vector<std::string>{"ana@example.org", "carla@example.org"}));
  use_mail_port(smtp_->port());

  TempDir dir("tenvo-rerun-dry-");
  const std::string folder = dir.path() + "/noite";
  const RunResult dry = run_tenvo({"--dry-run=" + folder, "--date=2024-03-07T09:00"}, run_at(""));
  ASSERT_EQ(dry.exit_status, 0) << dry.err;
  EXPECT_EQ(folder_entries(folder),
            (std::vector<std::string>{"000001-M-ATRA-000200.eml", "000002-ANIVER-000400.eml", "envelope.tsv",
                                      "run-log.tsv"}));

  const RunResult rerun = run("2024-03-07 09:00:00");
  EXPECT_NE(
      rerun.out.find(": atraso 1 enviadas, 0 com erro, 1 já enviadas hoje; vencimento 0 enviadas, 0 com "
                     "erro, 1 já enviadas hoje; aniversário 1 enviadas, 0 com erro; "),
      std::string::npos)
      << rerun.out;
  EXPECT_EQ(recipients(smtp_->wait_for_messages(2)),
            (std::vector<std::string>{"bruno@example.org", "davi@example.org"}));
  EXPECT_EQ(smtp_->messages().size(), 2u);
  std::vector<Entry> rerun_entries;
  for (const Entry& e : run_log(*db_)) {
    if (e.key.find("_0900_") != std::string::npos) rerun_entries.push_back(e);
  }
  EXPECT_EQ(rerun_entries, (std::vector<Entry>{{std::string(kStamp) + "_ANIVER_0900_000001",
                                                "E-mail enviado p/ 000400 (Davi Rocha) davi@example.org"},
                                               {std::string(kStamp) + "_M-ATRA_0900_000001",
                                                item_entry(346, "000200", "bruno@example.org")}}));
}

TEST_F(RerunTest, SendAgainSendsEveryLetterOnceMore) {
  run(kRunTime);
  ASSERT_EQ(smtp_->wait_for_messages(4).size(), 4u);
  const RunResult again = run("2024-03-07 09:00:00", {"--send-again"});
  EXPECT_NE(
      again.out.find(": atraso 2 enviadas, 0 com erro; vencimento 1 enviadas, 0 com erro; aniversário 1 "
                     "enviadas, 0 com erro; "),
      std::string::npos)
      << again.out;
  EXPECT_EQ(smtp_->wait_for_messages(8).size(), 8u);
  std::vector<Entry> expected = library_sent_entries("0830");
  for (const Entry& e : library_sent_entries("0900")) expected.push_back(e);
  EXPECT_EQ(run_log(*db_), sorted(expected));
}

// A letter of which one item has not gone yet (a loan that became late since) goes whole.
TEST_F(RerunTest, ALetterWithAnItemNotYetSentGoesWhole) {
  run(kRunTime);
  ASSERT_EQ(smtp_->wait_for_messages(4).size(), 4u);
  db_->exec(
      "INSERT INTO EMT012 (EptNroSequ, UsbCod) VALUES (4, '000123');"
      "INSERT INTO ABT019 (EptNroSequ, EpiNroTomb, DocNro, UndCod, EpiIndDevo, EpiDatDevP, EpiTipPraz) "
      "VALUES (4, 348, 13, 1, 'N', '2024-03-05 10:00:00', 'D')");
  const RunResult rerun = run("2024-03-07 09:00:00");
  EXPECT_NE(rerun.out.find(": atraso 1 enviadas, 0 com erro, 1 já enviadas hoje; "), std::string::npos)
      << rerun.out;
  const std::vector<SmtpMessage> messages = smtp_->wait_for_messages(5);
  ASSERT_EQ(messages.size(), 5u);
  const SmtpMessage& letter = messages[4];
  EXPECT_EQ(letter.rcpt_to, std::vector<std::string>{"ana@example.org"});
  std::vector<std::string> items;
  for (const std::string& line : letter_lines(letter.body)) {
    if (line.rfind("* Tombo: ", 0) == 0) items.push_back(line);
  }
  EXPECT_EQ(items, (std::vector<std::string>{"* Tombo: 345. Titulo: Dom Casmurro",
                                             "* Tombo: 348. Titulo: Iracema"}));
}

TEST_F(RerunTest, ARunWithNothingToSendLeavesItsSummaryEntry) {
  db_->exec("DELETE FROM ABT019; UPDATE EMT011 SET UsbDatNasc = '1980-01-15'");
  const RunResult quiet = run(kRunTime);
  EXPECT_TRUE(smtp_->messages().empty());
  EXPECT_EQ(run_log(*db_), std::vector<Entry>{});
  const std::vector<Entry> summaries = summary_entries(*db_);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].key, std::string(kStamp) + "_RESUMO_0830_000001");
  EXPECT_EQ(
      without_wall_time(summaries[0].value),
      "Tenvo 07/03/2024 08:30 BALCAO-01: atraso 0 enviadas, 0 com erro; vencimento 0 enviadas, 0 com erro; "
      "aniversário 0 enviadas, 0 com erro; 0 usuários sem e-mail; 0 registros apagados");
  EXPECT_EQ(without_wall_time(summaries[0].value),
            without_wall_time(quiet.out.substr(0, quiet.out.find('\n'))));
}

}  // namespace
}  // namespace tenvo::test::faults
