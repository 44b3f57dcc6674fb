// The run summary as the driver leaves it after a run in process: a step stopped by a Yes to the cancel
// prompt says after how many letters, and the steps not configured say so.
#include "run/run_summary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "e2e/fault_support.h"
#include "platform/workstation.h"
#include "run/run_context.h"
#include "run/run_driver.h"
#include "support/db_test.h"
#include "support/fake_clock.h"
#include "support/fake_console.h"
#include "support/process.h"
#include "support/smtp_server.h"

namespace tenvo {
namespace {

// Escape and a Yes at the first key poll after the status message of a chosen item.
class CancelAtItem : public FakeConsole {
 public:
  explicit CancelAtItem(std::string status) : status_(std::move(status)) { answer(true); }
  void status_message(const std::string& text) override {
    armed_ = text == status_;
    FakeConsole::status_message(text);
  }
  bool escape_pending() override {
    FakeConsole::escape_pending();
    const bool now = armed_;
    armed_ = false;
    return now;
  }

 private:
  std::string status_;
  bool armed_ = false;
};

class RunSummaryTest : public test::DbTest {
 protected:
  void SetUp() override {
    test::DbTest::SetUp();
    if (IsSkipped()) return;
    cwd_.emplace(dir_.path());
  }
  void TearDown() override {
    cwd_.reset();
    test::DbTest::TearDown();
  }
  std::string workstation() const { return cut(trim(workstation_name(128)), 16); }

  test::TempDir dir_{"tenvo-summary-"};
  std::optional<test::WorkingDirectory> cwd_;
  FakeClock clock_{datetime_from_parts(2024, 3, 7, 8, 30, 0)};
};

TEST_F(RunSummaryTest, CancelledStepSaysAfterHowManyLetters) {
  test::SmtpServer server;
  // Two overdue letters (Ana, Bruno), no reminders, no greetings.
  db().exec(test::faults::library_sql(server.port(), "005N000"));
  CancelAtItem console("Tombo 345");
  ConsoleGuard guard(console);
  RunContext context(clock_, console, /*dry=*/false, db().conninfo());
  const int status = perform_run(context, "WIN");
  const std::string summary_line = context.summary.line();
  EXPECT_EQ(console.questions.size(), 1u);
  // Ana's letter was under way and went; Bruno's was never started.
  EXPECT_EQ(summary_line.rfind("Tenvo 07/03/2024 08:30 " + workstation() +
                                   ": atraso cancelado após 1; vencimento não configurado; aniversário não "
                                   "configurado; 0 usuários sem e-mail; 0 registros apagados; ",
                               0),
            0u)
      << summary_line;
  EXPECT_EQ(server.wait_for_messages(1).size(), 1u);
  EXPECT_EQ(status, kExitNormal);
}

// The line from what the steps noted, on a fake clock: the steps in the order of a run, each as it
// ended, the borrowers without an address counted once, and the wall time on the clock's steady time.
TEST(RunSummaryLine, SaysWhatEachStepDid) {
  const DateTime start = datetime_from_parts(2024, 3, 5, 8, 30, 0);
  const struct {
    const char* name;
    std::function<void(RunSummary&, FakeClock&)> steps;
    const char* line;  // after "Tenvo 05/03/2024 08:30 BALCAO-01: "
    int status;        // of report(kExitNormal)
  } cases[] = {
      {"nothing configured", [](RunSummary&, FakeClock&) {},
       "atraso não configurado; vencimento não configurado; aniversário não configurado; 0 usuários sem "
       "e-mail; 0 registros apagados; 0,0 s",
       kExitNormal},
      {"every step done, time on the steady clock",
       [](RunSummary& s, FakeClock& clock) {
         s.note_mails(MailKind::Overdue, 2, 1);
         s.note_step_end(MailKind::Overdue, StepEnd::Done);
         s.note_mails(MailKind::Reminder, 1, 0);
         s.note_step_end(MailKind::Reminder, StepEnd::Done);
         s.note_mails(MailKind::Birthday, 0, 0);
         s.note_step_end(MailKind::Birthday, StepEnd::Done);
         s.note_no_address("000123  ");
         s.note_no_address("000123");
         s.note_no_address("A-77");
         s.note_purged(3);
         s.note_purged(1);
         clock.advance(std::chrono::milliseconds(1440));
       },
       "atraso 2 enviadas, 1 com erro; vencimento 1 enviadas, 0 com erro; aniversário 0 enviadas, 0 com "
       "erro; 2 usuários sem e-mail; 4 registros apagados; 1,4 s",
       kExitNormal},
      {"a cancelled step, a print file and no settings file",
       [](RunSummary& s, FakeClock&) {
         s.note_mails(MailKind::Reminder, 1, 1);
         s.note_step_end(MailKind::Reminder, StepEnd::Cancelled);
         s.note_printed(2);
         s.note_settings_file_missing();
       },
       "atraso não configurado; vencimento cancelado após 2; aniversário não configurado; 0 usuários sem "
       "e-mail (2 cartas impressas); 0 registros apagados; 0,0 s; sem QUORBELA.INI",
       kExitNormal},
      {"mail to send and none of it went",
       [](RunSummary& s, FakeClock&) {
         s.note_mails(MailKind::Birthday, 0, 2);
         s.note_step_end(MailKind::Birthday, StepEnd::Done);
       },
       "atraso não configurado; vencimento não configurado; aniversário 0 enviadas, 2 com erro; 0 usuários "
       "sem e-mail; 0 registros apagados; 0,0 s",
       kExitNothingSent},
      {"a rerun that skipped letters sent earlier, one step cancelled",
       [](RunSummary& s, FakeClock&) {
         s.note_mails(MailKind::Overdue, 1, 0);
         s.note_already_sent(MailKind::Overdue, 3);
         s.note_step_end(MailKind::Overdue, StepEnd::Done);
         s.note_already_sent(MailKind::Reminder, 2);
         s.note_step_end(MailKind::Reminder, StepEnd::Cancelled);
         s.note_mails(MailKind::Birthday, 0, 0);
         s.note_already_sent(MailKind::Birthday, 1);
         s.note_step_end(MailKind::Birthday, StepEnd::Done);
       },
       "atraso 1 enviadas, 0 com erro, 3 já enviadas hoje; vencimento cancelado após 0, 2 já enviadas hoje; "
       "aniversário 0 enviadas, 0 com erro, 1 já enviadas hoje; 0 usuários sem e-mail; 0 registros "
       "apagados; 0,0 s",
       kExitNormal},
      {"a rerun that had nothing left to send and failed nothing",
       [](RunSummary& s, FakeClock&) {
         s.note_already_sent(MailKind::Overdue, 2);
         s.note_step_end(MailKind::Overdue, StepEnd::Done);
       },
       "atraso 0 enviadas, 0 com erro, 2 já enviadas hoje; vencimento não configurado; aniversário não "
       "configurado; 0 usuários sem e-mail; 0 registros apagados; 0,0 s",
       kExitNormal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock(start);
    RunSummary summary(clock);
    summary.note_run_start(start);
    summary.note_notice_runs("BALCAO-01");
    c.steps(summary, clock);
    EXPECT_EQ(summary.line(), std::string("Tenvo 05/03/2024 08:30 BALCAO-01: ") + c.line);
    EXPECT_EQ(summary.report(kExitNormal), c.status);
  }
}

// A dry run's line says what would have been sent.
TEST(RunSummaryLine, DryRunSaysWhatWouldBeSent) {
  const DateTime start = datetime_from_parts(2024, 3, 5, 8, 30, 0);
  FakeClock clock(start);
  RunSummary summary(clock, /*dry_run=*/true);
  summary.note_run_start(start);
  summary.note_notice_runs("BALCAO-01");
  summary.note_mails(MailKind::Overdue, 2, 1);
  summary.note_step_end(MailKind::Overdue, StepEnd::Done);
  EXPECT_EQ(summary.line(),
            "Tenvo 05/03/2024 08:30 BALCAO-01: atraso 2 a enviar, 1 com erro; vencimento não configurado; "
            "aniversário não configurado; 0 usuários sem e-mail; 0 registros apagados; 0,0 s");
}

// The reasons of the failed mails: one line per code and text, letters of both notice steps together,
// greetings apart, each in the order first met, a single mail in the singular.
TEST(RunSummaryLine, FailureLinesCountEachReason) {
  FakeClock clock(datetime_from_parts(2024, 3, 5, 8, 30, 0));
  RunSummary summary(clock);
  FailureTally overdue;
  overdue.add(535, "Login denied (535 5.7.8 no)");
  overdue.add(7, "Couldn't connect to server ");
  overdue.add(535, "Login denied (535 5.7.8 no)");
  FailureTally reminders;
  reminders.add(535, "Login denied (535 5.7.8 no)");
  reminders.add(535, "Login denied (535 5.7.8 other)");
  FailureTally greetings;
  greetings.add(535, "Login denied (535 5.7.8 no)");
  summary.note_failures(MailKind::Overdue, overdue);
  summary.note_failures(MailKind::Reminder, reminders);
  summary.note_failures(MailKind::Birthday, greetings);
  EXPECT_EQ(summary.failure_lines(), (std::vector<std::string>{
                                         "3 cartas: Login denied (535 5.7.8 no) Cod: 535",
                                         "1 carta: Couldn't connect to server Cod: 7",
                                         "1 carta: Login denied (535 5.7.8 other) Cod: 535",
                                         "1 felicitação: Login denied (535 5.7.8 no) Cod: 535",
                                     }));
  EXPECT_TRUE(RunSummary(clock).failure_lines().empty());
}

}  // namespace
}  // namespace tenvo
