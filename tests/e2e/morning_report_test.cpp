// The morning report as the library meets it: one mail after the night's steps to the addresses of
// RELATORIO, with the summary, the failed letters, the borrowers without an address and the night's
// print files attached; its outcome on standard error and in its own run-log entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "e2e/fault_support.h"
#include "support/pdf_text.h"
#include "support/smtp_server.h"

namespace tenvo::test::faults {
namespace {

// A borrower without an address with an overdue loan: his letter goes into the print file.
const char kPrintedBorrower[] =
    "INSERT INTO EMT011 (UsbCod, UsbNom, UsbEndElet, UsbIndAtiv, UsbDatNasc) VALUES"
    "  ('000500', 'Elias Melo', '', 'S', '1970-05-05');"
    "INSERT INTO EMT012 (EptNroSequ, UsbCod) VALUES (4, '000500');"
    "INSERT INTO ABT019 (EptNroSequ, EpiNroTomb, DocNro, UndCod, EpiIndDevo, EpiDatDevP, EpiTipPraz) "
    "VALUES (4, 348, 11, 1, 'N', '2024-03-01 10:00:00', 'D');";

const std::string kReportKey = std::string(kStamp) + "_RELATO_0830_000001";

RunOptions report_run(const std::string& report_addresses, const std::string& print_folder = "") {
  RunOptions options = run_at(kRunTime);
  if (!report_addresses.empty()) *options.ini += "RELATORIO=" + report_addresses + "\r\n";
  if (!print_folder.empty()) *options.ini += "IMPRESSAO=" + print_folder + "\r\n";
  return options;
}

// The messages whose subject is the report's.
std::vector<SmtpMessage> reports_among(const std::vector<SmtpMessage>& messages) {
  std::vector<SmtpMessage> reports;
  for (const SmtpMessage& m : messages) {
    if (m.header("Subject").rfind("Tenvo BALCAO-01 ", 0) == 0) reports.push_back(m);
  }
  return reports;
}

std::optional<std::string> entry_value(TestDatabase& db, const std::string& key) {
  for (const Entry& e : run_log(db)) {
    if (e.key == key) return e.value;
  }
  return std::nullopt;
}

// The summary line without its wall time, which the report takes a moment before the run prints it.
std::string without_seconds(const std::string& line) {
  const size_t last = line.rfind("; ");
  return last == std::string::npos ? line : line.substr(0, last);
}

std::string first_line(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

TEST(MorningReportTest, ArrivesWithTheSummaryTheFailuresAndThePrintFile) {
  TENVO_SKIP_WITHOUT_DATABASE();
  ProgramDatabase db;
  SmtpServer smtp({.reject_rcpt = {"bruno@example.org", "davi@example.org"}});
  db.exec(library_sql(smtp.port()) + kPrintedBorrower);
  TempDir print("tenvo-report-print-");
  const RunResult result = run_tenvo(report_run("chefe@example.org; balcao@example.org", print.path()));
  ASSERT_EQ(result.exit_status, 0) << result.err;

  // Ana's and Carla's mails, then the report, last.
  const std::vector<SmtpMessage> sent = smtp.wait_for_messages(3);
  ASSERT_EQ(sent.size(), 3u);
  const std::vector<SmtpMessage> reports = reports_among(sent);
  ASSERT_EQ(reports.size(), 1u);
  const SmtpMessage& report = reports[0];
  EXPECT_EQ(report.raw, sent.back().raw);
  EXPECT_EQ(report.rcpt_to, (std::vector<std::string>{"chefe@example.org", "balcao@example.org"}));
  EXPECT_EQ(report.mail_from, "biblioteca@example.org");
  EXPECT_EQ(report.header("Subject"), "Tenvo BALCAO-01 07/03/2024: 2 enviadas, 2 falhas, 1 sem e-mail");

  const std::vector<std::string> lines = letter_lines(report.body);
  const auto has_line = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(without_seconds(lines[1]), without_seconds(first_line(result.out))) << report.body;
  EXPECT_TRUE(has_line("Falhas (2), por motivo:")) << report.body;
  // Each reason (the server's reply names the address) heads its group with the code, as the run log
  // has them, and the letter or greeting under it.
  const struct {
    std::string key, marker, letter;
  } failures[] = {
      {"_M-ATRA_0830_000002", "Erro e-mail: ", "  atraso: 000200 Bruno Lima (bruno@example.org)"},
      {"_ANIVER_0830_000001", "Erro = ", "  aniversário: 000400 Davi Rocha (davi@example.org)"},
  };
  for (const auto& f : failures) {
    const std::optional<std::string> entry = entry_value(db, std::string(kStamp) + f.key);
    ASSERT_TRUE(entry.has_value()) << f.key;
    const std::string reason = entry->substr(entry->find(f.marker) + f.marker.size());
    const std::string heading = reason.substr(0, reason.rfind(". Cod")) + " Cod: 550 (1)";
    const auto at = std::find(lines.begin(), lines.end(), heading);
    ASSERT_NE(at, lines.end()) << heading << "\n" << report.body;
    ASSERT_NE(at + 1, lines.end());
    EXPECT_EQ(*(at + 1), f.letter) << report.body;
  }
  EXPECT_TRUE(has_line("Usuários sem e-mail (1):")) << report.body;
  EXPECT_TRUE(has_line("  000500")) << report.body;

  // The print file, decoded from the mail, opens in a PDF reader and holds Elias's letter.
  const std::string print_name = std::string(kStamp) + "_0830_M-ATRA.pdf";
  // The reminders printed nothing, so their step names no print file to attach.
  EXPECT_FALSE(has_line("Arquivos de impressão que não puderam ser anexados:")) << report.body;
  ASSERT_EQ(report.attachments.size(), 1u);
  EXPECT_EQ(report.attachments[0].filename, print_name);
  EXPECT_EQ(report.attachments[0].bytes, file_content(print.path() + "/" + print_name));
  TempDir received("tenvo-report-received-");
  const std::vector<PdfPage> pages = pdf_pages(received.write(print_name, report.attachments[0].bytes));
  // Bruno's letter is there too, before it: the server refused his only address.
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_NE(std::find(pages[0].lines.begin(), pages[0].lines.end(), "PARA Bruno Lima"), pages[0].lines.end())
      << testing::PrintToString(pages[0].lines);
  EXPECT_NE(std::find(pages[1].lines.begin(), pages[1].lines.end(), "PARA Elias Melo"), pages[1].lines.end())
      << testing::PrintToString(pages[1].lines);

  EXPECT_EQ(entry_value(db, kReportKey), "Relatório enviado p/ chefe@example.org; balcao@example.org");
  EXPECT_NE(result.err.find("Tenvo: relatório enviado para chefe@example.org; balcao@example.org\n"),
            std::string::npos)
      << result.err;
}

// The subject, the text and the attachments' names of a message file, as Python's email reads them.
std::string python_reading(const std::string& eml) {
  const RunResult read = run_program(
      "/usr/bin/python3",
      {"-c",
       "import sys, email, email.policy\n"
       "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
       "print(m['Subject'])\n"
       "print(m.get_body(('plain',)).get_content(), end='')\n"
       "for a in m.iter_attachments(): print('anexo:', a.get_filename())\n",
       eml});
  EXPECT_EQ(read.exit_status, 0) << read.err;
  return read.out;
}

TEST(MorningReportTest, ADryRunWritesTheReportIntoItsFolder) {
  TENVO_SKIP_WITHOUT_DATABASE();
  ProgramDatabase db;
  SmtpServer smtp;
  db.exec(library_sql(smtp.port()) + kPrintedBorrower);
  TempDir parent("tenvo-report-dry-");
  TempDir print("tenvo-report-print-");
  const std::string folder = parent.path() + "/saida";
  RunOptions options = report_run("chefe@example.org", print.path());
  options.fake_time.clear();  // the dry run takes its moment from --date
  const RunResult result = run_tenvo({"--dry-run=" + folder, "--date=2024-03-07T08:30"}, options);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_TRUE(smtp.messages().empty());

  const std::string name = "000005-RELATO-" + std::string(kStamp) + ".eml";
  const std::vector<std::string> files = folder_entries(folder);
  ASSERT_NE(std::find(files.begin(), files.end(), name), files.end()) << testing::PrintToString(files);
  const std::string reading = python_reading(folder + "/" + name);
  EXPECT_EQ(first_line(reading),
            "Tenvo BALCAO-01 07/03/2024 (simulação): 4 a enviar, 0 falhas, 1 sem e-mail");
  EXPECT_NE(reading.find("\nUsuários sem e-mail (1):\n  000500\n"), std::string::npos) << reading;
  EXPECT_NE(reading.find("\nanexo: " + std::string(kStamp) + "_0830_M-ATRA.pdf\n"), std::string::npos)
      << reading;
  EXPECT_NE(
      file_content(folder + "/envelope.tsv").find(name + "\tbiblioteca@example.org\tchefe@example.org\n"),
      std::string::npos);
  EXPECT_NE(
      file_content(folder + "/run-log.tsv").find(kReportKey + "\tRelatório enviado p/ chefe@example.org\n"),
      std::string::npos)
      << file_content(folder + "/run-log.tsv");
  EXPECT_TRUE(run_log(db).empty());
}

// A report that cannot go costs nothing else: the letters went, and its line and entry say why.
TEST(MorningReportTest, AReportThatCannotGoSaysWhyOnStandardErrorAndInItsEntry) {
  TENVO_SKIP_WITHOUT_DATABASE();
  const struct {
    std::string name;
    std::string address;
    int code;
  } cases[] = {
      {"refused by the server", "chefe@example.org", 550},
      {"not an address", "chefe.example.org", 553},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramDatabase db;
    SmtpServer smtp({.reject_rcpt = {"chefe@example.org"}});
    db.exec(library_sql(smtp.port()));
    const RunResult result = run_tenvo(report_run(c.address));
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(smtp.wait_for_messages(4).size(), 4u);
    EXPECT_TRUE(reports_among(smtp.messages()).empty());

    const std::string code = std::to_string(c.code);
    const std::optional<std::string> entry = entry_value(db, kReportKey);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->rfind("Relatório p/ " + c.address + ": Erro e-mail: ", 0), 0u) << *entry;
    EXPECT_EQ(entry->substr(entry->size() - code.size() - 7), ". Cod: " + code) << *entry;
    const std::string line = "Tenvo: relatório não enviado para " + c.address + ": ";
    const size_t at = result.err.find(line);
    ASSERT_NE(at, std::string::npos) << result.err;
    const std::string rest = result.err.substr(at);
    EXPECT_NE(rest.find(" Cod: " + code + "\n"), std::string::npos) << rest;
    EXPECT_EQ(rest.find('\n'), rest.find(" Cod: " + code + "\n") + code.size() + 6) << "one line: " << rest;
  }
}

// The account lives in the database: a run that ends on a fatal database error has no report.
TEST(MorningReportTest, ARunEndedByTheDatabaseHasNoReport) {
  TENVO_SKIP_WITHOUT_DATABASE();
  ProgramDatabase db;
  SmtpServer smtp;
  db.exec(library_sql(smtp.port()));
  // The test's own uncommitted entry under the greeting's key holds the program at that insert, the
  // last of the steps, until its session is ended.
  Session holder(db.conninfo());
  holder.exec("BEGIN; INSERT INTO GRT003 VALUES ('AVISOS-AUT', '" + std::string(kStamp) +
              "_ANIVER_0830_000001', 'held by the test')");
  auto run = start_tenvo(report_run("chefe@example.org"));
  smtp.wait_for_messages(4);
  EXPECT_EQ(db.scalar("SELECT count(*) FILTER (WHERE pg_terminate_backend(pid, 30000)) FROM pg_stat_activity "
                      "WHERE datname = 'lumbra_prd' AND application_name = 'tenvo'"),
            "1");
  holder.exec("ROLLBACK");
  const RunResult result = run.get();
  EXPECT_EQ(result.exit_status, 1) << result.err;
  EXPECT_EQ(smtp.messages().size(), 4u);
  EXPECT_TRUE(reports_among(smtp.messages()).empty());
  EXPECT_FALSE(entry_value(db, kReportKey).has_value());
  EXPECT_EQ(result.err.find("relatório"), std::string::npos) << result.err;
}

TEST(MorningReportTest, WithoutTheKeyThereIsNoReport) {
  TENVO_SKIP_WITHOUT_DATABASE();
  ProgramDatabase db;
  SmtpServer smtp;
  db.exec(library_sql(smtp.port()));
  const RunResult result = run_tenvo(report_run(""));
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_TRUE(reports_among(smtp.wait_for_messages(4)).empty());
  EXPECT_EQ(run_log(db), library_sent_entries());
  EXPECT_EQ(result.err.find("relatório"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace tenvo::test::faults
