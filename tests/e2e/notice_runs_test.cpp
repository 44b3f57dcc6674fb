// Overdue notices and due-date reminders as the real process: a small library, the clock of a Thursday
// before a holiday, and the letters and run-log entries that one run leaves.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/smtp_server.h"
#include "support/test_database.h"

namespace tenvo::test {
namespace {

class NoticeRunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TENVO_SKIP_WITHOUT_DATABASE();
    db_.emplace();
    smtp_.emplace();
    db_->exec(
        "INSERT INTO GST017 (CfgCod, CfgValCont) VALUES ('ID-VERSAO', '16.3'), ('AVISOS-AUT', '005T000'),"
        "  ('NOME-SMTP', '127.0.0.1'), ('PORTA-SMTP', '" +
        std::to_string(smtp_->port()) +
        "'),"
        "  ('WEB-ENDAPP', 'https://bib.example.org/'), ('LINGUAGEMW', '.NET');"
        "INSERT INTO CPT005 (ParCod, ParIndSaba, ParIndFeri, ParIndDomi, ParIndAute, ParTipForm, ParNomCida,"
        "  ParNomRepo, ParNroCRB, ParDesEndE) VALUES (1, 'N', 'N', 'N', 'N', 'A', 'São Paulo',"
        "  'Conceição Araújo', 'CRB-8/1234', 'biblioteca@example.org');"
        "INSERT INTO CPT004 (FerDat) VALUES ('2024-03-08');"  // the Friday after the run
        "INSERT INTO T0048 (UndCod, UndNomComp) VALUES (1, 'Central');"
        "INSERT INTO T0001 (TidCod, TidValDiaA) VALUES ('LIV', 0.50);"
        "INSERT INTO T0008 (DocNro, TidCod, DocDesL1Ti) VALUES (11, 'LIV', 'Dom Casmurro'),"
        "  (12, 'LIV', 'Grande Sertão: Veredas');"
        "INSERT INTO T0038 (AutNro, AutNom) VALUES (1, 'Machado de Assis'), (2, 'João Guimarães Rosa');"
        "INSERT INTO T0039 (DocNro, AutNro) VALUES (11, 1), (12, 2);"
        "INSERT INTO EMT011 (UsbCod, UsbNom, UsbEndElet, UsbTurma) VALUES"
        "  ('000123', 'Ana Conceição Souza', 'ana@example.org', 'Turma 3B'),"
        "  ('000200', 'Bruno Sem Endereço', ' ', ' ');"
        "INSERT INTO EMT012 (EptNroSequ, UsbCod) VALUES (1, '000123'), (2, '000123'), (3, '000200');"
        "INSERT INTO ABT019 (EptNroSequ, EpiNroTomb, DocNro, UndCod, EpiIndDevo, EpiDatDevP, EpiTipPraz) "
        "VALUES"
        "  (1, 345, 11, 1, 'N', '2024-03-01 10:00:00', 'D'),"  // six days late
        "  (2, 346, 12, 1, 'N', '2024-03-11 14:00:00', 'D'),"  // due on the next business day
        "  (3, 347, 11, 1, 'N', '2024-03-04 10:00:00', 'D');"  // late, but the borrower has no address
        "INSERT INTO ABT0311 (CarNro, CadNroSeq, CadDescric) VALUES (5, 1, '  Prezado(a) usuário(a),  ');");
  }

  RunResult run() {
    RunOptions options;
    options.fake_time = "2024-03-07 08:30:00";
    options.workstation = "BALCAO-01";
    options.ini = "INSTITUICAO=Biblioteca Pública de Tenvo\r\n";
    return run_tenvo(options);
  }

  // Opens one kind of day in the parameter row, moves the reminder's loan to the given due moment and
  // runs; returns the reminder's line naming its date.
  std::string reminder_date_line(const std::string& open_column, const std::string& due) {
    db_->exec("UPDATE CPT005 SET " + open_column + " = 'S'; UPDATE ABT019 SET EpiDatDevP = '" + due +
              "' WHERE EptNroSequ = 2;");
    const RunResult result = run();
    EXPECT_EQ(result.exit_status, 0) << result.err;
    const std::vector<SmtpMessage> messages = smtp_->wait_for_messages(2);
    if (messages.size() < 2) return "no reminder";
    const std::vector<std::string> lines = letter_lines(messages[1].body);
    return lines.size() > 5 ? lines[5] : "a short reminder";
  }

  std::optional<ProgramDatabase> db_;
  std::optional<SmtpServer> smtp_;
};

TEST_F(NoticeRunsTest, OneRunSendsTheOverdueNoticeAndTheReminderAndLogsEachItem) {
  RunResult result = run();
  ASSERT_EQ(result.exit_status, 0) << result.err;
  auto messages = smtp_->wait_for_messages(2);
  ASSERT_EQ(messages.size(), 2u);

  const SmtpMessage& overdue = messages[0];
  EXPECT_EQ(overdue.header("Subject"), "Aviso de atraso");
  EXPECT_EQ(overdue.rcpt_to, std::vector<std::string>{"ana@example.org"});
  EXPECT_EQ(overdue.mail_from, "biblioteca@example.org");
  EXPECT_EQ(letter_lines(overdue.body),
            (std::vector<std::string>{
                "Sao Paulo,  7 de Março de 2024", "", "PARA Ana Conceicao Souza", "Turma 3B            ", "",
                "Prezado(a) usuario(a),", "* Tombo: 345. Titulo: Dom Casmurro", "- Autor: Machado de Assis",
                "- Dev. prevista: 01/03/24.  Atraso: 6.", "", "Data utilizada como referência: 07/03/2024",
                "", "Atenciosamente,", "Conceicao Araujo", "Biblioteca Pública de Tenvo"}));

  // The reminder goes a day ahead: Friday is a holiday and the weekend is closed, so Monday.
  const SmtpMessage& reminder = messages[1];
  EXPECT_EQ(reminder.header("Subject"), "Aviso de vencimento");
  std::vector<std::string> lines = letter_lines(reminder.body);
  ASSERT_GE(lines.size(), 12u);
  EXPECT_EQ(lines[5], "Informe sobre vencimento de documentos na data 11/03/24");
  EXPECT_EQ(lines[7], "* Tombo: 346. Titulo: Grande Sertao: Veredas");
  EXPECT_EQ(lines[8], "- Autor: Joao Guimaraes Rosa");
  EXPECT_EQ(lines[9], "");
  EXPECT_EQ(lines[10], "");
  EXPECT_EQ(lines[11].rfind("Endereço para renovação: https://bib.example.org/hmih068.aspx?AV,", 0), 0u)
      << lines[11];
  EXPECT_EQ(lines[12], "");
  EXPECT_EQ(lines[13], "Data utilizada como referência: 11/03/2024");

  EXPECT_EQ(
      db_->query("SELECT rtrim(TgeCodChav), rtrim(TgeValCont) FROM GRT003 WHERE substr(TgeCodChav, 10, 7) <> "
                 "'RESUMO_' ORDER BY TgeCodChav COLLATE \"C\""),
      (Rows{{"20240307_M-ATRA_0830_000001", "Tombo    345. Usuário 000123        : ana@example.org"},
            {"20240307_M-VENC_0830_000001", "Tombo    346. Usuário 000123        : ana@example.org"}}));
  // The work table keeps the records of the last notice run of this workstation.
  EXPECT_EQ(db_->query("SELECT rtrim(G01TrnCod), G01CodChav FROM GST018"),
            (Rows{{"BALCAO-01", "000123           346         2     "}}));
}

// The day flags are read by their columns: after the Friday holiday, the first open day is the one whose
// flag says so, and a flag read from another column would name another day.
TEST_F(NoticeRunsTest, AnOpenSaturdayTakesTheReminders) {
  EXPECT_EQ(reminder_date_line("ParIndSaba", "2024-03-09 14:00:00"),
            "Informe sobre vencimento de documentos na data 09/03/24");
}

TEST_F(NoticeRunsTest, AnOpenSundayTakesTheReminders) {
  EXPECT_EQ(reminder_date_line("ParIndDomi", "2024-03-10 14:00:00"),
            "Informe sobre vencimento de documentos na data 10/03/24");
}

TEST_F(NoticeRunsTest, WorkstationNameThatIsNoMailHostNameStillSendsTheLetters) {
  // hostname(1) refuses such a name, but the system call takes it; the mail greeting must not carry it.
  const std::string set_name_and_run =
      "import os, socket, sys; socket.sethostname(sys.argv[1].encode()); os.execv(sys.argv[2], sys.argv[2:])";
  RunOptions options;
  options.fake_time = "2024-03-07 08:30:00";
  options.ini = "INSTITUICAO=Biblioteca Pública de Tenvo\r\n";
  RunResult result = run_program(
      "/usr/bin/unshare", {"--uts", "/usr/bin/python3", "-c", set_name_and_run, "ЧИТАТЕЛЬ_01", tenvo_path()},
      options);
  ASSERT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(smtp_->wait_for_messages(2).size(), 2u);
  EXPECT_EQ(db_->scalar("SELECT count(*) FROM GRT003 WHERE TgeValCont LIKE 'Tombo%'"), "2");
}

// A dry run on the run's date shows what the live run then does: the same messages byte for byte (apart
// from Date and Message-ID) and the same run-log entries. It leaves every row as it was, the purged and
// the cleared ones included, and never contacts the mail server.
TEST_F(NoticeRunsTest, DryRunShowsWhatTheLiveRunDoesAndChangesNothing) {
  db_->exec(
      "INSERT INTO GRT003 (TgeCodTabe, TgeCodChav, TgeValCont) VALUES"
      "  ('AVISOS-AUT', '20231201_M-ATRA_0830_000001', 'antiga'),"
      "  ('AVISOS-AUT', '20240301_M-ATRA_0830_000001', 'recente');"
      "INSERT INTO GST018 (G01TrnCod, G01CodChav, G01DesCont) VALUES"
      "  ('BALCAO-01', 'da noite anterior', 'x'), ('BALCAO-02', 'de outra estacao', 'y')");
  const auto all_rows = [&] {
    return std::make_pair(db_->query("SELECT * FROM GRT003 ORDER BY TgeCodTabe, TgeCodChav COLLATE \"C\""),
                          db_->query("SELECT * FROM GST018 ORDER BY G01TrnCod, G01CodChav COLLATE \"C\""));
  };
  const auto before = all_rows();

  TempDir dir("tenvo-dry-run-");
  const std::string folder = dir.path() + "/simulacao/noite";  // made with its parent
  RunOptions options;
  options.workstation = "BALCAO-01";
  options.ini = "INSTITUICAO=Biblioteca Pública de Tenvo\r\n";
  const RunResult dry = run_tenvo({"--dry-run=" + folder, "--date=2024-03-07T08:30"}, options);
  ASSERT_EQ(dry.exit_status, 0) << dry.err;
  EXPECT_TRUE(all_rows() == before);
  // It says what would have been sent.
  EXPECT_EQ(dry.out.rfind("Tenvo 07/03/2024 08:30 BALCAO-01: atraso 1 a enviar, 0 com erro; vencimento 1 "
                          "a enviar, 0 com erro; aniversário não configurado; 1 usuários sem e-mail; 1 "
                          "registros apagados; ",
                          0),
            0u)
      << dry.out;
  EXPECT_EQ(folder_entries(folder),
            (std::vector<std::string>{"000001-M-ATRA-000123.eml", "000002-M-VENC-000123.eml", "envelope.tsv",
                                      "run-log.tsv"}));
  EXPECT_EQ(file_content(folder + "/envelope.tsv"),
            "000001-M-ATRA-000123.eml\tbiblioteca@example.org\tana@example.org\n"
            "000002-M-VENC-000123.eml\tbiblioteca@example.org\tana@example.org\n");

  const RunResult live = run();
  ASSERT_EQ(live.exit_status, 0) << live.err;
  const std::vector<SmtpMessage> sent = smtp_->wait_for_messages(2);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(without_message_stamp(file_content(folder + "/000001-M-ATRA-000123.eml")),
            without_message_stamp(sent[0].raw));
  EXPECT_EQ(without_message_stamp(file_content(folder + "/000002-M-VENC-000123.eml")),
            without_message_stamp(sent[1].raw));
  // The summary entries differ in what they say ("a enviar", the wall time): each is shown by its key,
  // and the dry run's holds its summary line.
  const std::string summary_key = "20240307_RESUMO_0830_000001";
  std::string entries;
  for (const Row& row : db_->query("SELECT rtrim(TgeCodChav), rtrim(TgeValCont) FROM GRT003 WHERE TgeCodChav "
                                   "LIKE '20240307%' ORDER BY TgeCodChav COLLATE \"C\"")) {
    entries += row[0] == summary_key ? row[0] + "\n" : row[0] + "\t" + row[1] + "\n";
  }
  std::string dry_entries = file_content(folder + "/run-log.tsv");
  const size_t summary_at = dry_entries.find(summary_key + "\t");
  ASSERT_NE(summary_at, std::string::npos) << dry_entries;
  const size_t value_at = summary_at + summary_key.size() + 1;
  const std::string dry_summary = dry_entries.substr(value_at, dry_entries.find('\n', value_at) - value_at);
  EXPECT_EQ(dry_summary.substr(0, dry_summary.rfind("; ")), dry.out.substr(0, dry.out.rfind("; ")));
  dry_entries.erase(value_at - 1, dry_summary.size() + 1);
  EXPECT_EQ(dry_entries, entries);
  EXPECT_EQ(db_->scalar("SELECT count(*) FROM GRT003 WHERE TgeValCont = 'antiga'"), "0");  // live purges
  // The live run's two mails are the server's only connections.
  EXPECT_EQ(smtp_->wait_for_sessions(2).size(), 2u);
}

}  // namespace
}  // namespace tenvo::test
