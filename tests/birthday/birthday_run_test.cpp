// The birthday run in process, against a real database and a real SMTP server: who is greeted for a
// range of dates, what the greeting looks like, the run-log entries of sent and failed mails, and the
// cancel.
#include "birthday/birthday_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/clock.h"
#include "support/db_test.h"
#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/process.h"
#include "support/run_mail.h"
#include "support/smtp_server.h"

namespace tenvo::test {
namespace {

// Goes into QUORBELA.INI and also straight into the run's parameters, and the expected From names
// are built from it. The accented letters here, in the subject and in the greeting make the tests
// cover non-ASCII text in headers and body.
constexpr char kInstitution[] = "Biblioteca Pública de Tenvo";
constexpr char kSubject[] = "Felicitações pelo aniversário";
constexpr char kGreeting[] = "Parabéns pelo seu aniversário\r\n";
// The same day that clock_ stands on. Expected log keys start with 20240305 and the purge test
// counts its 60 days back from here, so a change of date has to reach all of these.
const Date kRunDate{2024, 3, 5};

// One row of EMT011. The defaults at the end describe a borrower who may be mailed, so a case
// spells out type or activity only where it tests them.
struct Borrower {
  const char* code;
  const char* name;
  const char* address;
  const char* birth;  // yyyy-mm-dd; "0001-01-01" is no birth date
  const char* type = "ALU";
  const char* active = "S";
};

// Gives each test its own folder, library parameters, SMTP server and fixed clock. A test fills
// the borrowers, calls run(), then compares two independent witnesses: what the run log claims and
// what the server really received.
class BirthdayRunTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // A skip in the base SetUp only returns from that function, so without this check the rest
    // would go on to use a database that the skipped test may not have.
    if (IsSkipped()) return;
    folder_.emplace("tenvo-birthday-");
    folder_->write("QUORBELA.INI", std::string("INSTITUICAO=") + kInstitution + "\r\n");
    cwd_.emplace(folder_->path());
    // The blanks around the name and the CRB number are deliberate: GreetingMessage expects them
    // gone from the sender's display name. Only the SMTP host is set here, as the port is known
    // once the server runs.
    db().exec(
        "INSERT INTO CPT005 (ParCod, ParIndAute, ParNomRepo, ParNroCRB, ParDesEndE) VALUES "
        "  (1, 'N', '  Conceição Araújo ', ' CRB-8/1234 ', 'biblioteca@tenvo.example');"
        "INSERT INTO GST017 (CfgCod, CfgValCont) VALUES ('NOME-SMTP', '127.0.0.1')");
    start_server({});
  }

  // The working directory is left before its folder is removed. Resetting an empty optional does
  // nothing, so this also works after a SetUp that stopped at the skip.
  void TearDown() override {
    cwd_.reset();
    folder_.reset();
    smtp_.reset();
    DbTest::TearDown();
  }

  // Replaces the running server and points the database at the new port. Deleting the old
  // PORTA-SMTP row first keeps a single one when a test calls this again after SetUp.
  void start_server(const SmtpServerOptions& options) {
    smtp_.reset();
    smtp_.emplace(options);
    db().exec(
        "DELETE FROM GST017 WHERE CfgCod = 'PORTA-SMTP';"
        "INSERT INTO GST017 (CfgCod, CfgValCont) VALUES ('PORTA-SMTP', '" +
        std::to_string(smtp_->port()) + "')");
  }

  // Replaces all borrowers and empties the run log, so the cases of a loop don't see each other's
  // entries. Messages held by the server stay, which is why tests compare counts from before and
  // after a run.
  void borrowers(const std::vector<Borrower>& list) {
    db().exec("DELETE FROM EMT011; DELETE FROM GRT003");
    for (const Borrower& b : list) {
      db().exec(std::string("INSERT INTO EMT011 (UsbCod, UsbNom, UsbEndElet, UsbDatNasc, TiuCod, UsbIndAtiv) "
                            "VALUES ('") +
                b.code + "', '" + b.name + "', '" + b.address + "', '" + b.birth + "', '" + b.type + "', '" +
                b.active + "')");
    }
  }

  // Runs the greetings once with a fresh RunMail. The SMTP account is read from the database on
  // every call, so a port stored by start_server() is picked up. Any flag but "S" becomes false,
  // and the attachment names are padded to 100 characters, blank ones included.
  void run(const std::string& user_type, const std::string& flag, const Date& first, const Date& last,
           const std::string& first_attachment = "", const std::string& second_attachment = "") {
    RunMail mail(database(), events(), clock_);
    send_birthday_greetings(database(),
                            {user_type,
                             flag == "S",
                             first,
                             last,
                             kSubject,
                             {pad_right(first_attachment, 100), pad_right(second_attachment, 100)},
                             kGreeting,
                             kInstitution},
                            read_smtp_account(database()), mail.mail, clock_);
  }

  // The run log as (key, value) pairs in key order.
  Rows run_log() {
    // The "C" collation orders keys by their bytes whatever the database's locale, so the expected
    // order is the same everywhere. The trimming drops any padding of the columns before the
    // comparison.
    return db().query(
        "SELECT rtrim(TgeCodChav), rtrim(TgeValCont) FROM GRT003 WHERE TgeCodTabe = 'AVISOS-AUT' "
        "ORDER BY TgeCodChav COLLATE \"C\"");
  }

  // The borrower codes that the run log says were mailed, in key order.
  std::vector<std::string> mailed_codes() {
    std::vector<std::string> codes;
    for (const Row& row : run_log()) {
      const std::string& value = row[1];
      const std::string prefix = "E-mail enviado p/ ";
      codes.push_back(value.rfind(prefix, 0) == 0
                          ? value.substr(prefix.size(), value.find(' ', prefix.size()) - prefix.size())
                          : "failed: " + value);
    }
    return codes;
  }

  std::optional<SmtpServer> smtp_;
  // Expected keys carry the time as 0830; the 15 seconds don't appear in them.
  FakeClock clock_{datetime_from_parts(2024, 3, 5, 8, 30, 15)};
  std::optional<TempDir> folder_;
  // Declared after folder_, so that destruction too leaves the directory before removing it.
  std::optional<WorkingDirectory> cwd_;
};

// B6, born on 3 May, would be greeted on 5 March if day and month were swapped. Someone born on 29
// February gets nothing in 2023, even with a range from 28 February to 1 March. In the range from
// 20 December to 10 January only the December birthday is expected.
TEST_F(BirthdayRunTest, BirthdaysWithinTheRangeAreGreeted) {
  static const struct {
    const char* name;
    Date first;
    Date last;
    std::vector<Borrower> borrowers;
    std::vector<std::string> greeted;
  } cases[] = {
      {"run date as both ends",
       kRunDate,
       kRunDate,
       {{"B1", "Ana", "ana@x.example", "1980-03-05"},
        {"B2", "Bruno", "bruno@x.example", "2001-03-05"},
        {"B3", "Carla", "carla@x.example", "1980-03-04"},
        {"B4", "Davi", "davi@x.example", "1980-03-06"},
        {"B5", "Eva", "eva@x.example", "0001-01-01"},
        {"B6", "Fábio", "fabio@x.example", "1980-05-03"}},
       {"B1", "B2"}},
      {"29 February in a leap year",
       {2024, 2, 29},
       {2024, 2, 29},
       {{"L1", "Lia", "lia@x.example", "2000-02-29"}, {"L2", "Léo", "leo@x.example", "2000-02-28"}},
       {"L1"}},
      {"29 February in another year",
       {2023, 2, 28},
       {2023, 3, 1},
       {{"L1", "Lia", "lia@x.example", "2000-02-29"}, {"L3", "Luz", "luz@x.example", "1999-03-01"}},
       {"L3"}},
      {"range over the turn of the year",
       {2024, 12, 20},
       {2025, 1, 10},
       {{"Y1", "Yara", "yara@x.example", "1990-01-05"}, {"Y2", "Yuri", "yuri@x.example", "1990-12-25"}},
       {"Y2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    borrowers(c.borrowers);
    const size_t before = smtp_->messages().size();
    run("", "N", c.first, c.last);
    EXPECT_EQ(mailed_codes(), c.greeted);
    EXPECT_EQ(smtp_->messages().size() - before, c.greeted.size());
  }
}

// Only a capital "S" counts as active: "N", "s" and a blank all keep a borrower out, as does an
// address of blanks. Both flags are tried because "S" lifts the birthday condition but must not
// lift these.
TEST_F(BirthdayRunTest, InactiveOrAddresslessBorrowersAreNeverMailed) {
  borrowers({
      {"A1", "Ana", "ana@x.example", "1980-03-05"},
      {"A2", "Bia", "bia@x.example", "1980-03-05", "ALU", "N"},
      {"A3", "Caio", "caio@x.example", "1980-03-05", "ALU", "s"},
      {"A4", "Duda", "  ", "1980-03-05"},
      {"A5", "Enzo", "enzo@x.example", "1980-03-05", "ALU", " "},
  });
  for (const char* flag : {"N", "S"}) {
    SCOPED_TRACE(flag);
    db().exec("DELETE FROM GRT003");
    const size_t before = smtp_->messages().size();
    run("", flag, kRunDate, kRunDate);
    EXPECT_EQ(mailed_codes(), std::vector<std::string>{"A1"});
    EXPECT_EQ(smtp_->messages().size() - before, 1u);
  }
}

// C1 has no birthday on the run date, so it is mailed only under "S". An empty user type means all
// types, an unknown one selects nobody, and "PROF" finds the "PRO" borrower. The kind in the log
// key tells the two sorts of run apart.
TEST_F(BirthdayRunTest, SelectionFlagSMailsTheWholeUserType) {
  static const struct {
    const char* user_type;
    const char* flag;
    std::vector<std::string> mailed;
    const char* kind;
  } cases[] = {
      {"ALU", "S", {"C1", "C3"}, "IGERAL"},
      {"", "S", {"C1", "C2", "C3"}, "IGERAL"},
      {"XYZ", "S", {}, "IGERAL"},
      {"ALU", "N", {"C3"}, "ANIVER"},
      {"PRO", "N", {"C2"}, "ANIVER"},
      {"PROF", "N", {"C2"}, "ANIVER"},  // bound with its width of 3           {"ALU", "s",
                                        // {"C3"}, "ANIVER"},  // only "S" mails everybody
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user_type) + "/" + c.flag);
    borrowers({
        {"C1", "Cida", "cida@x.example", "1970-07-07", "ALU"},
        {"C2", "Caco", "caco@x.example", "1970-03-05", "PRO"},
        {"C3", "Cris", "cris@x.example", "1985-03-05", "ALU"},
    });
    run(c.user_type, c.flag, kRunDate, kRunDate);
    EXPECT_EQ(mailed_codes(), c.mailed);
    const Rows log = run_log();
    for (size_t i = 0; i < log.size(); ++i) {
      // The counter has six digits and starts at 1 for each case, since borrowers() emptied the
      // log. The five fixed zeros hold for up to nine entries.
      EXPECT_EQ(log[i][0], std::string("20240305_") + c.kind + "_0830_00000" + std::to_string(i + 1));
    }
  }
}

TEST_F(BirthdayRunTest, GreetingMessage) {
  borrowers({{"000123", "José Conceição", "jose@leitores.example", "1962-03-05"}});
  const std::string first = folder_->write("convite.pdf", "%PDF-1.4 convite");
  const std::string second = folder_->write("programa.txt", "Programação do mês");
  run("", "N", kRunDate, kRunDate, first, second);

  const std::vector<SmtpMessage> messages = smtp_->messages();
  // Stops the test here when the count is wrong, as messages[0] would otherwise read past the end.
  ASSERT_EQ(messages.size(), 1u);
  const SmtpMessage& mail = messages[0];
  EXPECT_EQ(mail.header("Subject"), kSubject);
  EXPECT_EQ(display_name(mail.header("To")), "José Conceição");
  EXPECT_EQ(mail.rcpt_to, std::vector<std::string>{"jose@leitores.example"});
  EXPECT_EQ(display_name(mail.header("From")),
            std::string(kInstitution) + " - Conceição Araújo CRB: CRB-8/1234");
  EXPECT_EQ(mail.mail_from, "biblioteca@tenvo.example");
  EXPECT_NE(mail.body.find("Parabéns pelo seu aniversário"), std::string::npos) << mail.body;
  ASSERT_EQ(mail.attachments.size(), 2u);
  EXPECT_EQ(mail.attachments[0].filename, "convite.pdf");
  EXPECT_EQ(mail.attachments[0].bytes, "%PDF-1.4 convite");
  EXPECT_EQ(mail.attachments[1].filename, "programa.txt");
  EXPECT_EQ(mail.attachments[1].bytes, "Programação do mês");
}

// A blank CRB number drops the whole " CRB: " part, while a blank responsible person is replaced
// by "Biblioteca".
TEST_F(BirthdayRunTest, SenderDisplayName) {
  static const struct {
    const char* name;
    const char* parameter_row;  // nullptr: no parameter row
    const char* expected;
  } cases[] = {
      {"responsible and CRB", "(1, 'N', 'Conceição Araújo', 'CRB-8/1234', 'bib@tenvo.example')",
       " - Conceição Araújo CRB: CRB-8/1234"},
      {"blank CRB", "(1, 'N', 'Conceição Araújo', ' ', 'bib@tenvo.example')", " - Conceição Araújo"},
      {"blank responsible", "(1, 'N', ' ', 'CRB-8/1234', 'bib@tenvo.example')",
       " - Biblioteca CRB: CRB-8/1234"},
  };
  borrowers({{"D1", "Dora", "dora@x.example", "1980-03-05"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db().exec(std::string("DELETE FROM GRT003; DELETE FROM CPT005; INSERT INTO CPT005 (ParCod, ParIndAute, "
                          "ParNomRepo, ParNroCRB, ParDesEndE) VALUES ") +
              c.parameter_row);
    const size_t before = smtp_->messages().size();
    run("", "N", kRunDate, kRunDate);
    const std::vector<SmtpMessage> messages = smtp_->messages();
    ASSERT_EQ(messages.size(), before + 1);
    EXPECT_EQ(display_name(messages.back().header("From")), kInstitution + std::string(c.expected));
  }

  // Without a parameter row the sender address is blank too; the mail is still attempted and logged.
  db().exec("DELETE FROM GRT003; DELETE FROM CPT005");
  run("", "N", kRunDate, kRunDate);
  // Checks only that an entry exists, not whether it reports a sent or a failed mail.
  EXPECT_EQ(run_log().size(), 1u);
}

// The server refuses one recipient in the middle, which shows that the run goes on to E3 after a
// failure. Blanks around code, name and address must be gone from the entries.
TEST_F(BirthdayRunTest, EntriesOfSentAndFailedMails) {
  SmtpServerOptions options;
  options.reject_rcpt = {"bruno@x.example"};
  start_server(options);
  borrowers({
      {"  E1", "  Ana Souza  ", "ana@x.example", "1980-03-05"},
      {"E2", "Bruno", "  bruno@x.example", "1981-03-05"},
      {"E3", "Cláudia", "claudia@x.example;cc@x.example", "1982-03-05"},
  });
  run("", "N", kRunDate, kRunDate);

  const Rows log = run_log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], (Row{"20240305_ANIVER_0830_000001", "E-mail enviado p/ E1 (Ana Souza) ana@x.example"}));
  EXPECT_EQ(log[1][0], "20240305_ANIVER_0830_000002");
  const std::string& failure = log[1][1];
  EXPECT_EQ(failure.rfind("Usuário E2 (bruno@x.example). Erro = ", 0), 0u) << failure;
  // The compared text is the entry with an empty description, so being longer proves that some
  // error text stands between "Erro = " and the code.
  EXPECT_GT(failure.size(), std::string("Usuário E2 (bruno@x.example). Erro = . Cod. 550").size()) << failure;
  EXPECT_EQ(failure.substr(failure.size() - 10), ". Cod. 550") << failure;
  EXPECT_EQ(log[2], (Row{"20240305_ANIVER_0830_000003",
                         "E-mail enviado p/ E3 (Cláudia) claudia@x.example;cc@x.example"}));
  // E3's two addresses share one message and one log entry, and E2's was refused, hence two.
  EXPECT_EQ(smtp_->messages().size(), 2u);
}

TEST_F(BirthdayRunTest, CancelEndsTheLoop) {
  borrowers({
      {"F1", "Fausto", "fausto@x.example", "1980-01-01"},  // not selected
      {"F2", "Flora", "flora@x.example", "1980-03-05"},
      {"F3", "Frida", "frida@x.example", "1980-03-05"},
  });
  // Polls made before the borrower loop (parameter lookups): counted on a run without a key press.
  int polls_before_loop = 0;
  {
    // The block ends this console and its guard before the cases below install their own.
    FakeConsole console;
    ConsoleGuard guard(console);
    run("", "N", kRunDate, kRunDate);
    // Takes one poll per borrower row, selected or not, off the total. With 5 polls in all, 2 come
    // before the loop, and after_row 2 puts Escape at poll 4, the one after Flora's row.
    polls_before_loop = console.polls - 3;
  }
  static const struct {
    const char* name;
    int after_row;  // Escape seen at the poll after this borrower row
    bool yes;
    std::vector<std::string> mailed;
  } cases[] = {
      {"yes after an unselected row", 1, true, {}},
      {"yes after a mailed row", 2, true, {"F2"}},
      {"no goes on", 2, false, {"F2", "F3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Also clears what the counting run above logged; its mails stay on the server and are covered
    // by the count taken next.
    db().exec("DELETE FROM GRT003");
    const size_t before = smtp_->messages().size();
    FakeConsole console;
    console.escape_at_poll(polls_before_loop + c.after_row);
    console.answer(c.yes);
    ConsoleGuard guard(console);
    run("", "N", kRunDate, kRunDate);
    EXPECT_EQ(console.questions, std::vector<std::string>{"Cancelar o programa? (S/N)"});
    EXPECT_EQ(mailed_codes(), c.mailed);
    EXPECT_EQ(smtp_->messages().size() - before, c.mailed.size());
  }
}

TEST_F(BirthdayRunTest, OldEntriesArePurgedFirst) {
  // 5 January is 60 days before 5 March 2024.
  borrowers({});
  // Must follow borrowers(), which empties GRT003. With nobody to greet, the log afterwards holds
  // just what the purge left: the entry 60 days old goes, the one 59 days old stays.
  db().exec(
      "INSERT INTO GRT003 VALUES ('AVISOS-AUT', '20240105_ANIVER_0830_000001', 'velha'),"
      "  ('AVISOS-AUT', '20240106_ANIVER_0830_000001', 'recente')");
  run("", "N", kRunDate, kRunDate);
  EXPECT_EQ(run_log(), (Rows{{"20240106_ANIVER_0830_000001", "recente"}}));
}

}  // namespace
}  // namespace tenvo::test
