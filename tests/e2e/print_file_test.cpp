// The print file as the real process writes it: the letters of borrowers without a usable address laid
// out in one PDF per notice step, read back with pdftotext, and the run-log entries of every item.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e/fault_support.h"
#include "support/pdf_text.h"
#include "support/smtp_server.h"

namespace tenvo::test::faults {
namespace {

// Ana has no address, Bruno's cannot be used, Carla's is good. Ana and Bruno have overdue items, Carla
// one; Ana also has a loan due on the run date; Bruno was born on it.
std::string print_library_sql(int smtp_port) {
  return "INSERT INTO GST017 (CfgCod, CfgValCont) VALUES ('ID-VERSAO', '16.3'), ('AVISOS-AUT', '005S007'),"
         "  ('NOME-SMTP', '127.0.0.1'), ('PORTA-SMTP', '" +
         std::to_string(smtp_port) +
         "'), ('WEB-ENDAPP', 'https://bib.example.org/');"
         "INSERT INTO CPT005 (ParCod, ParIndSaba, ParIndFeri, ParIndDomi, ParIndAute, ParTipForm, ParNomCida,"
         "  ParNomRepo, ParNroCRB, ParDesEndE) VALUES (1, 'N', 'N', 'N', 'N', 'A', 'São Paulo',"
         "  'Conceição Araújo', 'CRB-8/1234', 'biblioteca@example.org');"
         "INSERT INTO T0048 (UndCod, UndNomComp) VALUES (1, 'Central');"
         "INSERT INTO T0008 (DocNro, DocDesL1Ti) VALUES (11, 'Dom Casmurro'), (12, 'Grande Sertão: Veredas'),"
         "  (13, 'Iracema');"
         "INSERT INTO T0038 (AutNro, AutNom) VALUES (1, 'Machado de Assis');"
         "INSERT INTO T0039 (DocNro, AutNro) VALUES (11, 1);"
         "INSERT INTO EMT011 (UsbCod, UsbNom, UsbEndElet, UsbTurma, UsbIndAtiv, UsbDatNasc) VALUES"
         "  ('000100', 'Ana Conceição', ' ', 'Turma 3B', 'S', '1980-01-15'),"
         "  ('000200', 'Bruno Lima', 'bruno.example.org', ' ', 'S', '1975-03-07'),"
         "  ('000300', 'Carla Dias', 'carla@example.org', ' ', 'S', '1990-11-30');"
         "INSERT INTO EMT012 (EptNroSequ, UsbCod) VALUES (1, '000100'), (2, '000200'), (3, '000200'),"
         "  (4, '000300'), (5, '000100');"
         "INSERT INTO ABT019 (EptNroSequ, EpiNroTomb, DocNro, UndCod, EpiIndDevo, EpiDatDevP, EpiTipPraz) "
         "VALUES"
         "  (1, 345, 11, 1, 'N', '2024-03-01 10:00:00', 'D'), (2, 346, 12, 1, 'N', '2024-03-04 10:00:00', "
         "'D'),"
         "  (3, 348, 13, 1, 'N', '2024-03-05 10:00:00', 'D'), (4, 347, 11, 1, 'N', '2024-03-06 10:00:00', "
         "'D'),"
         "  (5, 349, 13, 1, 'N', '2024-03-07 18:00:00', 'D');"
         "INSERT INTO ABT0311 (CarNro, CadNroSeq, CadDescric) VALUES (5, 1, 'Prezado(a) usuário(a),'),"
         "  (7, 1, 'Feliz aniversário!');";
}

RunOptions run_at(const std::string& when, const std::string& print_folder) {
  RunOptions options;
  options.fake_time = when;
  options.workstation = "BALCAO-01";
  options.ini = "INSTITUICAO=Biblioteca Pública de Tenvo\r\n";
  if (!print_folder.empty()) *options.ini += "IMPRESSAO=" + print_folder + "\r\n";
  options.timeout_seconds = 120;
  return options;
}

std::vector<std::string> files_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

const std::string kDay = kStamp;

// The key of the n-th entry of a step of the run at 08:30.
std::string entry_key(const std::string& kind, int n) {
  const std::string number = std::to_string(n);
  return kDay + "_" + kind + "_0830_" + std::string(6 - number.size(), '0') + number;
}

// The entries of the run at 08:30. Overdue notices: Ana's printed item, Bruno's refused mail and his
// printed items, Carla's sent item; reminders: Ana's printed item; then Bruno's refused greeting. Without
// a print file the printed items are not there and the others keep their order.
void expect_run_log(TestDatabase& db, bool printed) {
  std::map<std::string, std::string> values;
  for (const Entry& e : run_log(db)) values[e.key] = e.value;
  std::vector<std::pair<std::string, std::string>> expected;  // key, value; "" for a failure, checked below
  int n = 0;
  if (printed) expected.emplace_back(entry_key("M-ATRA", ++n), item_entry(345, "000100", "carta impressa"));
  const std::string bruno_failure = entry_key("M-ATRA", ++n);
  expected.emplace_back(bruno_failure, "");
  if (printed) {
    expected.emplace_back(entry_key("M-ATRA", ++n), item_entry(346, "000200", "carta impressa"));
    expected.emplace_back(entry_key("M-ATRA", ++n), item_entry(348, "000200", "carta impressa"));
  }
  expected.emplace_back(entry_key("M-ATRA", ++n), item_entry(347, "000300", "carla@example.org"));
  if (printed) expected.emplace_back(entry_key("M-VENC", 1), item_entry(349, "000100", "carta impressa"));
  const std::string greeting_failure = kDay + "_ANIVER_0830_000001";
  expected.emplace_back(greeting_failure, "");

  ASSERT_EQ(values.size(), expected.size());
  for (const auto& [key, value] : expected) {
    ASSERT_EQ(values.count(key), 1u) << key;
    if (!value.empty()) {
      EXPECT_EQ(values[key], value) << key;
    }
  }
  const std::string& failure = values[bruno_failure];
  EXPECT_EQ(failure.rfind("Usuário 000200: Erro e-mail: ", 0), 0u) << failure;
  EXPECT_EQ(failure.substr(failure.size() - 10), ". Cod: 553") << failure;
  const std::string& greeting = values[greeting_failure];
  EXPECT_EQ(greeting.rfind("Usuário 000200 (bruno.example.org). Erro = ", 0), 0u) << greeting;
}

class PrintFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TENVO_SKIP_WITHOUT_DATABASE();
    db_.emplace();
    smtp_.emplace();
    db_->exec(print_library_sql(smtp_->port()));
  }

  std::optional<ProgramDatabase> db_;
  std::optional<SmtpServer> smtp_;
};

TEST_F(PrintFileTest, LettersWithoutAUsableAddressArePrintedLineForLineAndLogged) {
  TempDir folder("tenvo-print-");
  const RunResult result = run_tenvo(run_at(kRunTime, folder.path()));
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.err.find("Quorbela:"), std::string::npos) << result.err;
  // Carla's letter is the one mail; Bruno's greeting is refused and never printed.
  const std::vector<SmtpMessage> sent = smtp_->messages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].rcpt_to, std::vector<std::string>{"carla@example.org"});

  expect_run_log(*db_, /*printed=*/true);
  EXPECT_EQ(files_in(folder.path()),
            (std::vector<std::string>{kDay + "_0830_M-ATRA.pdf", kDay + "_0830_M-VENC.pdf"}));
  const std::vector<PdfPage> overdue = pdf_pages(folder.path() + "/" + kDay + "_0830_M-ATRA.pdf");
  const std::vector<PdfPage> reminders = pdf_pages(folder.path() + "/" + kDay + "_0830_M-VENC.pdf");
  ASSERT_EQ(overdue.size(), 2u);
  ASSERT_EQ(reminders.size(), 1u);
  for (const PdfPage& page : {overdue[0], overdue[1], reminders[0]}) EXPECT_EQ(page.footer, "página 1 de 1");
  // Ana has no address, Bruno's is refused: her two letters and his one went on paper.
  EXPECT_NE(result.out.find("; 1 usuários sem e-mail (3 cartas impressas); "), std::string::npos)
      << result.out;

  // The same letters by mail, once Ana and Bruno have addresses: the pages hold their lines.
  db_->exec(
      "UPDATE EMT011 SET UsbEndElet = 'ana@example.org' WHERE UsbCod = '000100';"
      "UPDATE EMT011 SET UsbEndElet = 'bruno@example.org' WHERE UsbCod = '000200';");
  const RunResult mailed = run_tenvo(run_at("2024-03-07 08:45:00", ""));
  ASSERT_EQ(mailed.exit_status, 0) << mailed.err;
  // Carla's letter went at 08:30 and does not go again.
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> letters;  // (to, subject) -> lines
  int to_carla = 0;
  for (const SmtpMessage& m : smtp_->wait_for_messages(5)) {
    letters[{m.rcpt_to.at(0), m.header("Subject")}] = words(letter_lines(m.body));
    to_carla += m.rcpt_to.at(0) == "carla@example.org";
  }
  EXPECT_EQ(to_carla, 1);
  EXPECT_EQ(overdue[0].lines, (letters[{"ana@example.org", "Aviso de atraso"}]));
  EXPECT_EQ(overdue[1].lines, (letters[{"bruno@example.org", "Aviso de atraso"}]));
  EXPECT_EQ(reminders[0].lines, (letters[{"ana@example.org", "Aviso de vencimento"}]));
  ASSERT_FALSE(overdue[0].lines.empty());
  EXPECT_EQ(overdue[0].lines[0], "Sao Paulo, 7 de Março de 2024");
}

TEST_F(PrintFileTest, WithoutTheKeyNothingIsPrintedOrLoggedForTheLettersThatCannotGo) {
  const RunResult result = run_tenvo(run_at(kRunTime, ""));
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(smtp_->messages().size(), 1u);
  expect_run_log(*db_, /*printed=*/false);
  EXPECT_NE(result.out.find(" usuários sem e-mail; "), std::string::npos) << result.out;
}

TEST_F(PrintFileTest, AFolderThatCannotBeWrittenEndsOnlyThePrintFile) {
  TempDir parent("tenvo-print-");
  const std::string folder = parent.path() + "/sem-pasta";
  const RunResult result = run_tenvo(run_at(kRunTime, folder));
  ASSERT_EQ(result.exit_status, 0) << result.err;
  // One box per print file (overdue notices, reminders), not one per letter.
  const std::string box = "Quorbela: Impressão de cartas: não foi possível gravar na pasta " + folder + " (";
  size_t boxes = 0;
  for (size_t at = result.err.find(box); at != std::string::npos; at = result.err.find(box, at + 1)) ++boxes;
  EXPECT_EQ(boxes, 2u) << result.err;
  EXPECT_EQ(smtp_->messages().size(), 1u);
  expect_run_log(*db_, /*printed=*/false);
  EXPECT_TRUE(files_in(parent.path()).empty());
}

// A dry run lays its letters out in its own folder: the real one stays empty for the live run of the
// same minute, which then prints as it would have without the preview.
TEST_F(PrintFileTest, DryRunPrintsIntoItsOwnFolder) {
  TempDir folder("tenvo-print-");
  TempDir preview_parent("tenvo-preview-");
  const std::string preview = preview_parent.path() + "/dry";
  RunOptions options = run_at(kRunTime, folder.path());
  options.fake_time.clear();  // the dry run takes its moment from --date
  const RunResult dry = run_tenvo({"--dry-run=" + preview, "--date=2024-03-07T08:30"}, options);
  ASSERT_EQ(dry.exit_status, 0) << dry.err;
  EXPECT_TRUE(files_in(folder.path()).empty());
  EXPECT_EQ(pdf_pages(preview + "/" + kDay + "_0830_M-ATRA.pdf").size(), 2u);
  EXPECT_TRUE(run_log(*db_).empty());

  const RunResult live = run_tenvo(run_at(kRunTime, folder.path()));
  ASSERT_EQ(live.exit_status, 0) << live.err;
  EXPECT_EQ(files_in(folder.path()),
            (std::vector<std::string>{kDay + "_0830_M-ATRA.pdf", kDay + "_0830_M-VENC.pdf"}));
  expect_run_log(*db_, /*printed=*/true);
}

}  // namespace
}  // namespace tenvo::test::faults
