// Letter composition in process, against a real database and a real SMTP server: the exact lines of
// overdue notices and due-date reminders, the subject and names of the mail, the run-log entries of
// sent and failed letters, and the cancel.
#include "letters/letter_composition.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "data/statement.h"
#include "letters/renewal_link.h"
#include "platform/clock.h"
#include "support/db_test.h"
#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/process.h"
#include "support/run_mail.h"
#include "support/smtp_server.h"

namespace tenvo::test {
namespace {

constexpr char kWorkstation[] = "WS-LETTERS";
constexpr char kInstitution[] = "Biblioteca Pública de Tenvo";
const Date kRunDate{2024, 3, 5};  // a Tuesday; the letters are written at 08:30

// 80 and 100 characters; the letter keeps the first 50 and 70 after folding, without trailing blanks.
constexpr char kLongTitle[] =
    "Memórias póstumas de Brás Cubas: edição anotada e comentada por especialistas 2ª";
constexpr char kLongAuthor[] =
    "Joaquim Maria Machado de Assis; introdução de Antônio Cândido; notas de José Guilherme Merquior; pos";

std::string date_text(const Date& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", date.day, date.month, date.year);
  return text;
}

// A console double that also notes how many key polls came before each status message, so a test
// can aim a key press at the walk's poll after a given record.
class WalkConsole : public FakeConsole {
 public:
  std::vector<int> polls_before_status;
  void status_message(const std::string& text) override {
    polls_before_status.push_back(polls);
    FakeConsole::status_message(text);
  }
};

class LetterCompositionTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (IsSkipped()) return;
    smtp_.emplace(options_);
    folder_.emplace("tenvo-letters-");
    folder_->write("QUORBELA.INI", ini_);
    cwd_.emplace(folder_->path());
    db().exec(
        "INSERT INTO CPT005 (ParCod, ParNomCida, ParNomRepo, ParNroCRB, ParDesEndE) VALUES "
        "  (1, '  São Paulo', 'Conceição Araújo', 'CRB-8/1234', 'biblioteca@tenvo.example');"
        "INSERT INTO GST017 (CfgCod, CfgValCont) VALUES ('WEB-ENDAPP', 'https://bib.example.org/quorbela/'),"
        "  ('LINGUAGEMW', '.NET');"
        "INSERT INTO T0001 (TidCod, TidValDiaA) VALUES ('LIV', 0.50), ('MUL', 2.50), ('CAR', 1222.00);"
        "INSERT INTO T0008 (DocNro, TidCod, DocDesL1Ti) VALUES (11, 'LIV', 'Dom Casmurro'),"
        "  (12, 'LIV', '" +
        std::string(kLongTitle) +
        "'), (13, 'LIV', 'Grande Sertão: Veredas'),"
        "  (21, 'MUL', 'Vidas Secas'), (22, 'CAR', 'Atlas Geográfico');"
        "INSERT INTO T0038 (AutNro, AutNom) VALUES (1, 'Machado de Assis'), (2, '" +
        std::string(kLongAuthor) +
        "'), (3, 'Graciliano Ramos');"
        "INSERT INTO T0039 (DocNro, AutNro) VALUES (11, 1), (12, 2), (21, 3);"
        "INSERT INTO EMT011 (UsbCod, UsbNom, UsbEndElet, UsbTurma) VALUES"
        "  ('000123', 'Ana Conceição Souza', 'ana@leitores.example', 'Turma 3B'),"
        "  ('A-77', 'Bruno Müller', 'bruno@leitores.example', ' ');"
        "INSERT INTO ABT0311 (CarNro, CadNroSeq, CadDescric) VALUES (5, 1, 'Prezado(a) usuário(a),'),"
        "  (5, 2, ' '), (5, 3, '   Consta em nosso cadastro o(s) material(is) abaixo, já vencido(s).  '),"
        "  (5, 4, 'Favor devolvê-lo(s).'), (6, 1, 'Outra carta')");
  }

  void TearDown() override {
    cwd_.reset();
    folder_.reset();
    smtp_.reset();
    DbTest::TearDown();
  }

  // A work record laid out as loan selection writes it.
  void work_record(const std::string& borrower, int tombo, const Date& due, long long document,
                   const std::string& factor = "0,0", const std::string& type = "D",
                   const std::string& workstation = kWorkstation) {
    static int loan = 0;
    const std::string key =
        pad_right(borrower, 14) + pad_left(std::to_string(tombo), 6) + pad_left(std::to_string(++loan), 10);
    const std::string body =
        date_text(due) + date_text(due) + pad_left(std::to_string(document), 6) + pad_left(factor, 3) + type;
    db().exec("INSERT INTO GST018 (G01TrnCod, G01CodChav, G01DesCont) VALUES ('" + workstation + "', '" +
              key + "', '" + body + "')");
  }

  void overdue_run(bool with_fines = false, bool with_link = false, const Date& emission = kRunDate,
                   int letter = 5, bool send_again = false) {
    RunMail mail(database(), events(), clock_);
    compose_letters(database(),
                    {.kind = MailKind::Overdue,
                     .overdue_letter_number = letter,
                     .emission_date = emission,
                     .with_fines = with_fines,
                     .with_link = with_link,
                     .form_type = "A",
                     .transaction_code = kWorkstation,
                     .registered_name = kInstitution,
                     .print_folder = "",
                     .send_again = send_again},
                    account(), mail.mail, clock_);
  }

  void reminder_run(const Date& emission, bool send_again = false) {
    RunMail mail(database(), events(), clock_);
    compose_letters(database(),
                    {.kind = MailKind::Reminder,
                     .overdue_letter_number = 5,
                     .emission_date = emission,
                     .with_fines = false,
                     .with_link = true,
                     .form_type = "A",
                     .transaction_code = kWorkstation,
                     .registered_name = kInstitution,
                     .print_folder = "",
                     .send_again = send_again},
                    account(), mail.mail, clock_);
  }

  // The test server, without authentication.
  SmtpAccount account() const {
    SmtpAccount account;
    account.server = "127.0.0.1";
    account.port = smtp_->port();
    return account;
  }

  // The run log as (key, value) pairs in key order.
  Rows run_log() {
    return db().query(
        "SELECT rtrim(TgeCodChav), rtrim(TgeValCont) FROM GRT003 WHERE TgeCodTabe = 'AVISOS-AUT' "
        "ORDER BY TgeCodChav COLLATE \"C\"");
  }

  SmtpServerOptions options_;
  std::string ini_ = std::string("INSTITUICAO=") + kInstitution + "\n";
  FakeClock clock_{datetime_from_parts(2024, 3, 5, 8, 30, 15)};
  std::optional<SmtpServer> smtp_;
  std::optional<TempDir> folder_;
  std::optional<WorkingDirectory> cwd_;
};

TEST_F(LetterCompositionTest, OverdueNoticeLayout) {
  work_record("000123", 345, {2024, 2, 26}, 12);
  work_record("000123", 12, {2024, 3, 1}, 11);
  FakeConsole console;
  ConsoleGuard guard(console);
  overdue_run();

  const std::vector<SmtpMessage> messages = smtp_->messages();
  ASSERT_EQ(messages.size(), 1u);
  const SmtpMessage& mail = messages[0];
  EXPECT_EQ(letter_lines(mail.body),
            (std::vector<std::string>{
                "Sao Paulo,  5 de Março de 2024",
                "",
                "PARA Ana Conceicao Souza",
                "Turma 3B            ",  // the class as read, 20 characters
                "",
                "Prezado(a) usuario(a),",
                "",
                "Consta em nosso cadastro o(s) material(is) abaixo, ja vencido(s).",
                "Favor devolve-lo(s).",
                "* Tombo: 12. Titulo: Dom Casmurro",
                "- Autor: Machado de Assis",
                "- Dev. prevista: 01/03/24.  Atraso: 4.",
                "* Tombo: 345. Titulo: Memorias postumas de Bras Cubas: edicao anotada e",
                "- Autor: Joaquim Maria Machado de Assis; introducao de Antonio Candido; notas d",
                "- Dev. prevista: 26/02/24.  Atraso: 8.",
                "",
                "Data utilizada como referência: 05/03/2024",
                "",
                "Atenciosamente,",
                "Conceicao Araujo",
                kInstitution,
            }));
  EXPECT_EQ(mail.header("Subject"), "Aviso de atraso");
  EXPECT_EQ(display_name(mail.header("To")), "Ana Conceicao Souza");
  EXPECT_EQ(display_name(mail.header("From")),
            std::string(kInstitution) + ". Conceicao Araujo CRB: CRB-8/1234");
  EXPECT_EQ(mail.rcpt_to, std::vector<std::string>{"ana@leitores.example"});
  EXPECT_EQ(mail.mail_from, "biblioteca@tenvo.example");

  EXPECT_EQ(
      run_log(),
      (Rows{{"20240305_M-ATRA_0830_000001", "Tombo     12. Usuário 000123        : ana@leitores.example"},
            {"20240305_M-ATRA_0830_000002", "Tombo    345. Usuário 000123        : ana@leitores.example"}}));
  EXPECT_EQ(console.status_messages, (std::vector<std::string>{"Tombo 12", "Tombo 345"}));
}

TEST_F(LetterCompositionTest, ReminderLayoutWithRenewalAddress) {
  db().exec("UPDATE GST017 SET CfgValCont = 'https://bib.example.org/q/   ' WHERE CfgCod = 'WEB-ENDAPP'");
  work_record("A-77", 8, {2024, 3, 6}, 13);
  work_record("A-77", 7, {2024, 3, 6}, 999);  // no such document: no title and author lines
  reminder_run({2024, 3, 6});

  std::string renewal_code;
  apply_renewal_code("A-77          ", "C", renewal_code);
  ASSERT_EQ(renewal_code.size(), 9u);
  const std::vector<SmtpMessage> messages = smtp_->messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(letter_lines(messages[0].body),
            (std::vector<std::string>{
                "Sao Paulo,  5 de Março de 2024",
                "",
                "PARA Bruno Muller",
                "",
                "Informe sobre vencimento de documentos na data 06/03/24",
                "",
                "* Tombo: 8. Titulo: Grande Sertao: Veredas",
                "- Autor: ",
                "",
                "",
                "Endereço para renovação: https://bib.example.org/q/hmih068.aspx?AV," + renewal_code,
                "",
                "Data utilizada como referência: 06/03/2024",
                "",
                "Atenciosamente,",
                "Conceicao Araujo",
                kInstitution,
            }));
  EXPECT_EQ(messages[0].header("Subject"), "Aviso de vencimento");
  EXPECT_EQ(display_name(messages[0].header("To")), "Bruno Muller");
  EXPECT_EQ(
      run_log(),
      (Rows{
          {"20240305_M-VENC_0830_000001", "Tombo      7. Usuário A-77          : bruno@leitores.example"},
          {"20240305_M-VENC_0830_000002", "Tombo      8. Usuário A-77          : bruno@leitores.example"}}));
}

TEST_F(LetterCompositionTest, PageSuffixOnlyForDotNet) {
  work_record("A-77", 8, {2024, 3, 6}, 13);
  static const struct {
    const char* language;  // nullptr: no setting row
    const char* suffix;
  } cases[] = {{".NET", ".aspx"}, {"  .NET", ".aspx"}, {".net", ""},
               {".NETX", ""},     {"PHP", ""},         {nullptr, ""}};
  std::string renewal_code;
  apply_renewal_code("A-77", "C", renewal_code);
  size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language ? c.language : "no row");
    db().exec("DELETE FROM GST017 WHERE CfgCod = 'LINGUAGEMW'");
    if (c.language) db().exec(std::string("INSERT INTO GST017 VALUES ('LINGUAGEMW', '") + c.language + "')");
    reminder_run({2024, 3, 6}, /*send_again=*/true);  // the same letter, each time
    const std::vector<SmtpMessage> messages = smtp_->messages();
    ASSERT_EQ(messages.size(), ++seen);
    const std::vector<std::string> lines = letter_lines(messages.back().body);
    ASSERT_GE(lines.size(), 11u);
    EXPECT_EQ(lines[10], std::string("Endereço para renovação: https://bib.example.org/quorbela/hmih068") +
                             c.suffix + "?AV," + renewal_code);
  }
}

// Fines and the renewal address on an overdue notice: the order of the closing lines.
TEST_F(LetterCompositionTest, FinesAndTotal) {
  work_record("000123", 1, {2024, 2, 29}, 21);        // 5 days at 2,50
  work_record("000123", 2, {2024, 3, 4}, 22, "1,0");  // 1 day at 1222,00
  work_record("000123", 3, {2024, 3, 4}, 11, "2,0");  // 1 day at 0,50 x 2
  overdue_run(true, true, kRunDate, 77);              // a letter without template rows

  std::string renewal_code;
  apply_renewal_code("000123", "C", renewal_code);
  const std::vector<SmtpMessage> messages = smtp_->messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(letter_lines(messages[0].body),
            (std::vector<std::string>{
                "Sao Paulo,  5 de Março de 2024",
                "",
                "PARA Ana Conceicao Souza",
                "Turma 3B            ",
                "",
                "Informe sobre material em atraso.",
                "* Tombo: 1. Titulo: Vidas Secas",
                "- Autor: Graciliano Ramos",
                "- Dev. prevista: 29/02/24.  Atraso: 5. Multa: 12,50",
                "* Tombo: 2. Titulo: Atlas Geografico",
                "- Autor: ",
                "- Dev. prevista: 04/03/24.  Atraso: 1. Multa: 1222,00",
                "* Tombo: 3. Titulo: Dom Casmurro",
                "- Autor: Machado de Assis",
                "- Dev. prevista: 04/03/24.  Atraso: 1. Multa: 1,00",
                "",
                "Valor total multa: 1.235,50",
                "",
                "Endereço para renovação: https://bib.example.org/quorbela/hmih068.aspx?AV," + renewal_code,
                "",
                "Data utilizada como referência: 05/03/2024",
                "",
                "Atenciosamente,",
                "Conceicao Araujo",
                kInstitution,
            }));
}

// The template and the fine's day settings are read once a call, for all its letters: a change made
// between two calls is seen by every letter of the second. Due Thursday 29 February, written Tuesday
// 5 March: 5 days late, 2 once Saturdays, Sundays and the holiday on Monday 4 March are closed.
TEST_F(LetterCompositionTest, EachCallReadsTheTemplateAndTheDaySettingsAfresh) {
  db().exec(
      "INSERT INTO EMT011 (UsbCod, UsbNom, UsbEndElet) VALUES ('Z-99', 'Zélia', 'zelia@leitores.example')");
  work_record("000123", 1, {2024, 2, 29}, 21);
  work_record("Z-99", 2, {2024, 2, 29}, 21);
  overdue_run(true);
  db().exec(
      "UPDATE ABT0311 SET CadDescric = 'Caro(a) leitor(a),' WHERE CarNro = 5 AND CadNroSeq = 1;"
      "INSERT INTO GST017 (CfgCod, CfgValCont) VALUES ('MULTASABAD', 'N'), ('MULTADOFER', 'nao');"
      "INSERT INTO CPT004 (FerDat) VALUES ('2024-03-04')");
  overdue_run(true, false, kRunDate, 5, /*send_again=*/true);  // the same letters, once more

  // Each call returns with its letters sent: the first two messages are the first call's.
  const std::vector<SmtpMessage> messages = smtp_->messages();
  ASSERT_EQ(messages.size(), 4u);
  static const struct {
    const char* opening;
    const char* item;
  } calls[] = {
      {"Prezado(a) usuario(a),", "- Dev. prevista: 29/02/24.  Atraso: 5. Multa: 12,50"},
      {"Caro(a) leitor(a),", "- Dev. prevista: 29/02/24.  Atraso: 2. Multa: 5,00"},
  };
  for (size_t m = 0; m < messages.size(); ++m) {
    SCOPED_TRACE("message " + std::to_string(m + 1));
    const auto& call = calls[m / 2];
    const std::vector<std::string> lines = letter_lines(messages[m].body);
    EXPECT_NE(std::find(lines.begin(), lines.end(), call.opening), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), call.item), lines.end());
  }
}

// Borrowers in key order: a refused letter, a blank address, a code without a borrower row, and a
// letter to two addresses. Records of another workstation are not read.
TEST_F(LetterCompositionTest, FailedAndUnsentLettersInTheRunLog) {
  db().exec(
      "INSERT INTO EMT011 (UsbCod, UsbNom, UsbEndElet) VALUES"
      "  ('000001', 'Recusado', 'recusado@leitores.example'), ('000002', 'Sem Endereco', ' '),"
      "  ('000004', 'Duas Caixas', 'a@x.example; b@y.example')");
  work_record("000001", 10, {2024, 3, 1}, 11);
  work_record("000002", 20, {2024, 3, 1}, 11);
  work_record("000002", 21, {2024, 3, 1}, 12);
  work_record("000002", 22, {2024, 3, 1}, 13);
  work_record("000003", 30, {2024, 3, 1}, 11);
  work_record("000004", 41, {2024, 3, 1}, 11);
  work_record("000004", 40, {2024, 3, 1}, 999);
  work_record("000004", 42, {2024, 3, 1}, 11, "0,0", "D", "OTHER-WS");
  smtp_.reset();
  SmtpServerOptions refusing;
  refusing.reject_rcpt = {"recusado@leitores.example"};
  smtp_.emplace(refusing);
  overdue_run();

  const std::vector<SmtpMessage> messages = smtp_->messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rcpt_to, (std::vector<std::string>{"a@x.example", "b@y.example"}));
  EXPECT_EQ(letter_lines(messages[0].body)[2], "PARA Duas Caixas");

  const Rows log = run_log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0][0], "20240305_M-ATRA_0830_000001");
  EXPECT_EQ(log[0][1].rfind("Usuário 000001: Erro e-mail: ", 0), 0u) << log[0][1];
  EXPECT_EQ(log[0][1].substr(log[0][1].size() - 10), ". Cod: 550") << log[0][1];
  EXPECT_GT(log[0][1].size(),
            std::string("Usuário 000001: Erro e-mail: . Cod: 550").size());  // the error text
  EXPECT_EQ(log[1], (Row{"20240305_M-ATRA_0830_000002",
                         "Tombo     40. Usuário 000004        : a@x.example; b@y.example"}));
  EXPECT_EQ(log[2], (Row{"20240305_M-ATRA_0830_000003",
                         "Tombo     41. Usuário 000004        : a@x.example; b@y.example"}));
}

TEST_F(LetterCompositionTest, BlankResponsiblePersonSignsAsTheLibrary) {
  db().exec("UPDATE CPT005 SET ParNomRepo = ' '");
  work_record("000123", 12, {2024, 3, 1}, 11);
  overdue_run();
  const std::vector<SmtpMessage> messages = smtp_->messages();
  ASSERT_EQ(messages.size(), 1u);
  const std::vector<std::string> lines = letter_lines(messages[0].body);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"Atenciosamente,", "Biblioteca ", kInstitution}));
  EXPECT_EQ(display_name(messages[0].header("From")),
            std::string(kInstitution) + ". Biblioteca CRB: CRB-8/1234");
}

// Without a parameter row there is no sender address: the letter is composed, its mail refused, and
// the refusal logged.
TEST_F(LetterCompositionTest, NoParameterRow) {
  db().exec("DELETE FROM CPT005");
  work_record("000123", 12, {2024, 3, 1}, 11);
  overdue_run();
  EXPECT_TRUE(smtp_->messages().empty());
  const Rows log = run_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0][1].rfind("Usuário 000123: Erro e-mail: ", 0), 0u) << log[0][1];
}

TEST_F(LetterCompositionTest, EmptyWorkTableStillPurges) {
  db().exec(
      "INSERT INTO GRT003 VALUES ('AVISOS-AUT', '20240105_M-ATRA_0830_000001', 'old'),"
      "  ('AVISOS-AUT', '20240106_M-ATRA_0830_000001', 'kept'), ('AVISOS-AUT', '19891231_D-ERRO_000001', "
      "'x'),"
      "  ('OUTRA', '20240101_M-ATRA_0830_000001', 'other table')");
  work_record("000123", 12, {2024, 3, 1}, 11, "0,0", "D", "OTHER-WS");
  overdue_run();
  EXPECT_TRUE(smtp_->messages().empty());
  EXPECT_EQ(db().query("SELECT rtrim(TgeCodTabe), rtrim(TgeCodChav) FROM GRT003 ORDER BY 1, 2"),
            (Rows{{"AVISOS-AUT", "19891231_D-ERRO_000001"},
                  {"AVISOS-AUT", "20240106_M-ATRA_0830_000001"},
                  {"OUTRA", "20240101_M-ATRA_0830_000001"}}));
}

// A letter of more than 999 items keeps them all: every item is in the letter and in the run log.
TEST_F(LetterCompositionTest, MoreThan999ItemsAreAllLogged) {
  for (int tombo = 1; tombo <= 1001; ++tombo) work_record("000123", tombo, {2024, 3, 4}, 999);
  overdue_run();
  const std::vector<SmtpMessage> messages = smtp_->messages();
  ASSERT_EQ(messages.size(), 1u);
  const std::vector<std::string> lines = letter_lines(messages[0].body);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "- Dev. prevista: 04/03/24.  Atraso: 1."), 1001);
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GRT003"), "1001");
  EXPECT_EQ(
      db().scalar("SELECT rtrim(TgeValCont) FROM GRT003 WHERE TgeCodChav = '20240305_M-ATRA_0830_001001'"),
      "Tombo   1001. Usuário 000123        : ana@leitores.example");
}

// The lookups of a letter (borrower, and each item's document for its fine, title and author) travel
// together, and so do its run-log entries, and the two share the round trip in which the mail before
// waits for the entries ahead of it: one more letter of three items costs one round trip.
TEST_F(LetterCompositionTest, LookupsOfALetterShareOneRoundTrip) {
  // One letter after the other: each mail then waits for the entries of the letter before it, as counted.
  folder_->write("QUORBELA.INI", ini_ + "SMTP-SESSOES=1\n");
  db().exec(
      "INSERT INTO EMT011 (UsbCod, UsbNom, UsbEndElet) VALUES ('Z-99', 'Zélia', 'zelia@leitores.example')");
  work_record("000123", 12, {2024, 3, 1}, 11);
  work_record("A-77", 20, {2024, 3, 1}, 21);
  overdue_run();  // declares the statements on this connection
  const auto run_trips = [&] {
    db().exec("DELETE FROM GRT003");
    const long before = database().round_trips();
    overdue_run();
    return database().round_trips() - before;
  };
  const long two_letters = run_trips();
  work_record("Z-99", 30, {2024, 3, 1}, 11);
  work_record("Z-99", 31, {2024, 2, 26}, 12);
  work_record("Z-99", 32, {2024, 3, 4}, 21);
  EXPECT_EQ(run_trips() - two_letters, 1);

  const std::vector<SmtpMessage> messages = smtp_->wait_for_messages(7);
  std::vector<std::string> items;
  for (const std::string& line : letter_lines(messages.back().body)) {
    if (line[0] == '*' || line[0] == '-') items.push_back(line);
  }
  EXPECT_EQ(items, (std::vector<std::string>{
                       "* Tombo: 30. Titulo: Dom Casmurro",
                       "- Autor: Machado de Assis",
                       "- Dev. prevista: 01/03/24.  Atraso: 4.",
                       "* Tombo: 31. Titulo: Memorias postumas de Bras Cubas: edicao anotada e",
                       "- Autor: Joaquim Maria Machado de Assis; introducao de Antonio Candido; notas d",
                       "- Dev. prevista: 26/02/24.  Atraso: 8.",
                       "* Tombo: 32. Titulo: Vidas Secas",
                       "- Autor: Graciliano Ramos",
                       "- Dev. prevista: 04/03/24.  Atraso: 1.",
                   }));
  EXPECT_EQ(run_log().size(), 5u);
}

// On a fresh connection the statements of the lookups are declared before the first letter sends them
// ahead, so that the first letters' lookups go ahead as the later ones do. Had they not gone, each of
// those letters would ask for its lookups itself, or take the document sent ahead for a later letter
// (every item here is of the same document, due the same day) and wait for it: the first call on a
// fresh connection would cost round trips for each letter, not a fixed few.
TEST_F(LetterCompositionTest, FirstLettersOfAFreshConnectionSendTheirLookupsAhead) {
  folder_->write("QUORBELA.INI", ini_ + "SMTP-SESSOES=1\n");
  // Round trips of one call, without those that declare statements.
  const auto run_trips = [&] {
    db().exec("DELETE FROM GRT003");
    const long before = database().round_trips();
    const long prepares_before = database().counters().prepares;
    overdue_run();
    return database().round_trips() - before - (database().counters().prepares - prepares_before);
  };
  // What the first call on a fresh connection costs beyond a later one.
  const auto first_call_extra = [&] {
    database().store().shut_down();  // the next statement connects afresh
    const long first = run_trips();
    return first - run_trips();
  };
  // Letters for readers Z-0, Z-1, ..., one item each.
  int readers = 0;
  const auto add_letters = [&](int count) {
    for (int k = 0; k < count; ++k, ++readers) {
      const std::string code = "Z-" + std::to_string(readers);
      db().exec("INSERT INTO EMT011 (UsbCod, UsbNom, UsbEndElet) VALUES ('" + code + "', 'Zélia', 'z" +
                std::to_string(readers) + "@leitores.example')");
      work_record(code, 30 + readers, {2024, 3, 1}, 11);
    }
  };
  // One letter, then five: the letter composed first and the four whose lookups go with its own.
  add_letters(1);
  const long one_letter = first_call_extra();
  add_letters(4);
  EXPECT_EQ(first_call_extra(), one_letter);
}

// A Yes to the cancel prompt: the walk ends after the record in hand, the letter under way still goes
// out, only its first entry is logged, a template read afterwards gives its first line only, and the
// next borrower gets no letter.
TEST_F(LetterCompositionTest, CancelDuringTheWalk) {
  work_record("000123", 1, {2024, 3, 1}, 11);
  work_record("000123", 2, {2024, 3, 1}, 13);
  work_record("000123", 3, {2024, 3, 1}, 12);
  work_record("A-77", 4, {2024, 3, 1}, 11);

  // A first run finds where the polls fall, and leaves every statement prepared.
  WalkConsole dry;
  {
    ConsoleGuard guard(dry);
    overdue_run();
  }
  ASSERT_EQ(dry.polls_before_status.size(), 4u);
  ASSERT_EQ(smtp_->messages().size(), 2u);

  const std::string first_entry = "Tombo      1. Usuário 000123        : ana@leitores.example";
  const struct {
    const char* name;
    int poll;
    std::vector<std::string> status;
    std::vector<std::string> items;
    std::vector<std::string> template_lines;
  } cases[] = {
      {"at the walk's poll after record 2",
       dry.polls_before_status[2],
       {"Tombo 1", "Tombo 2"},
       {"* Tombo: 1. Titulo: Dom Casmurro", "* Tombo: 2. Titulo: Grande Sertao: Veredas"},
       {"Prezado(a) usuario(a),", "", "Consta em nosso cadastro o(s) material(is) abaixo, ja vencido(s).",
        "Favor devolve-lo(s)."}},
      {"at the borrower lookup of record 1, before the template",
       dry.polls_before_status[0] + 1,
       {"Tombo 1"},
       {"* Tombo: 1. Titulo: Dom Casmurro"},
       {"Prezado(a) usuario(a),"}},
  };
  size_t sent = smtp_->messages().size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db().exec("DELETE FROM GRT003");
    FakeConsole console;
    console.escape_at_poll(c.poll);
    console.answer(true);
    const long prepares_before = database().counters().prepares;
    {
      ConsoleGuard guard(console);
      overdue_run();
    }
    EXPECT_EQ(database().counters().prepares, prepares_before);  // the lookups reuse their statements
    EXPECT_EQ(console.questions, std::vector<std::string>{"Cancelar o programa? (S/N)"});
    EXPECT_EQ(console.status_messages, c.status);

    const std::vector<SmtpMessage> messages = smtp_->messages();
    ASSERT_EQ(messages.size(), ++sent);
    const std::vector<std::string> lines = letter_lines(messages.back().body);
    std::vector<std::string> items;
    for (const std::string& line : lines) {
      if (line.rfind("* Tombo", 0) == 0) items.push_back(line);
    }
    EXPECT_EQ(items, c.items);
    // The template lines stand between the PARA block (header, empty, PARA, class, empty) and the items.
    const auto first_item = std::find_if(
        lines.begin(), lines.end(), [](const std::string& line) { return line.rfind("* Tombo", 0) == 0; });
    ASSERT_GE(first_item - lines.begin(), 5);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, first_item), c.template_lines);
    EXPECT_EQ(lines.back(), kInstitution);
    EXPECT_EQ(run_log(), (Rows{{"20240305_M-ATRA_0830_000001", first_entry}}));
  }
}

// Letters through four SMTP sessions at once, to borrowers C1 to C6 with two items each; the server
// answers the RCPT of C2 and C3 late, so their letters are still in flight while later ones are composed.
class LetterSessionsTest : public LetterCompositionTest {
 protected:
  LetterSessionsTest() {
    options_.slow_rcpt = {{address(2), 3.0}, {address(3), 3.0}};
    ini_ += "SMTP-SESSOES=4\n";
  }

  void SetUp() override {
    LetterCompositionTest::SetUp();
    if (IsSkipped()) return;
    for (int n = 1; n <= 6; ++n) {
      db().exec("INSERT INTO EMT011 (UsbCod, UsbNom, UsbEndElet) VALUES ('" + code(n) + "', 'Leitor " +
                std::to_string(n) + "', '" + address(n) + "')");
      work_record(code(n), 10 * n + 1, {2024, 3, 1}, 11);
      work_record(code(n), 10 * n + 2, {2024, 3, 1}, 11);
    }
  }

  static std::string code(int n) { return "C" + std::to_string(n); }
  static std::string address(int n) { return "c" + std::to_string(n) + "@leitores.example"; }
};

// Escape at the first key poll after the walk has reached one record, a Yes to the question, and the
// moment the question came on the system clock, which the server's time stamps also use.
class CancelAtRecord : public FakeConsole {
 public:
  explicit CancelAtRecord(std::string status) : status_(std::move(status)) { answer(true); }
  double asked_at = -1;

  void status_message(const std::string& text) override {
    FakeConsole::status_message(text);
    if (text == status_) escape_next_polls(1);
  }
  bool question_box(const std::string& question) override {
    asked_at = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return FakeConsole::question_box(question);
  }

 private:
  std::string status_;
};

// A cancel at the borrower lookup of C5's letter, while the letters of C2 and C3 are still at the server:
// those and every other letter offered before the cancel arrive with all their item entries, C5's letter
// is the one under way (its first record and first entry, as a cancelled walk leaves it), and C6 is never
// offered.
TEST_F(LetterSessionsTest, CancelWhileLettersAreInFlightKeepsTheirEntriesAndOffersNoLaterLetter) {
  CancelAtRecord console("Tombo 51");
  {
    ConsoleGuard guard(console);
    overdue_run();
  }
  EXPECT_EQ(console.questions, std::vector<std::string>{"Cancelar o programa? (S/N)"});
  ASSERT_FALSE(console.status_messages.empty());
  EXPECT_EQ(console.status_messages.back(), "Tombo 51");

  Rows expected;
  for (int n = 1; n <= 5; ++n) {
    for (int item = 1; item <= (n < 5 ? 2 : 1); ++item) {
      char key[40];
      std::snprintf(key, sizeof key, "20240305_M-ATRA_0830_%06zu", expected.size() + 1);
      expected.push_back({key, "Tombo " + right_aligned(10 * n + item, 6) + ". Usuário " +
                                   pad_right(code(n), 14) + ": " + address(n)});
    }
  }
  EXPECT_EQ(run_log(), expected);

  // The call returns with every letter it offered sent.
  std::vector<SmtpMessage> messages = smtp_->messages();
  std::sort(messages.begin(), messages.end(),
            [](const SmtpMessage& a, const SmtpMessage& b) { return a.rcpt_to < b.rcpt_to; });
  ASSERT_EQ(messages.size(), 5u);
  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(code(n));
    const SmtpMessage& m = messages[n - 1];
    EXPECT_EQ(m.rcpt_to, std::vector<std::string>{address(n)});
    std::vector<std::string> items;
    for (const std::string& line : letter_lines(m.body)) {
      if (line.rfind("* Tombo", 0) == 0) items.push_back(line);
    }
    std::vector<std::string> expected_items = {"* Tombo: " + std::to_string(10 * n + 1) +
                                               ". Titulo: Dom Casmurro"};
    if (n < 5) expected_items.push_back("* Tombo: " + std::to_string(10 * n + 2) + ". Titulo: Dom Casmurro");
    EXPECT_EQ(items, expected_items);
  }
  for (const SmtpSession& s : smtp_->wait_for_sessions(5)) {
    const std::vector<std::string> to = s.recipients();
    EXPECT_EQ(std::find(to.begin(), to.end(), address(6)), to.end());
    if (to == std::vector<std::string>{address(2)}) {
      // Handed to its session before the walk reached C5; its message text, and so its outcome and
      // entries, came only after the cancel.
      EXPECT_GT(s.time_of("DATA"), console.asked_at)
          << "C2's letter was no longer in flight at the cancel: DATA "
          << s.time_of("DATA") - console.asked_at << " s after it";
    }
  }
}

}  // namespace
}  // namespace tenvo::test
