// The run summary as the driver leaves it after a run in process: a step stopped by a Yes to the cancel
// prompt says after how many letters, and the steps not configured say so.
#include "run/run_summary.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/text.h"
#include "e2e/fault_support.h"
#include "platform/clock.h"
#include "platform/workstation.h"
#include "run/run_driver.h"
#include "support/db_test.h"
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
    reset_run_summary();
    set_clock_for_tests(datetime_from_parts(2024, 3, 7, 8, 30, 0));
  }
  void TearDown() override {
    set_clock_for_tests(DateTime{});
    cwd_.reset();
    test::DbTest::TearDown();
  }
  std::string workstation() const { return cut(trim(workstation_name(128)), 16); }

  test::TempDir dir_{"tenvo-summary-"};
  std::optional<test::WorkingDirectory> cwd_;
};

TEST_F(RunSummaryTest, CancelledStepSaysAfterHowManyLetters) {
  test::SmtpServer server;
  // Two overdue letters (Ana, Bruno), no reminders, no greetings.
  db().exec(test::faults::library_sql(server.port(), "005N000"));
  CancelAtItem console("Tombo 345");
  ConsoleGuard guard(console);
  const int status = perform_run("WIN");
  EXPECT_EQ(console.questions.size(), 1u);
  // Ana's letter was under way and went; Bruno's was never started.
  EXPECT_EQ(summary_line().rfind("Tenvo 07/03/2024 08:30 " + workstation() +
                                     ": atraso cancelado após 1; vencimento não configurado; aniversário não "
                                     "configurado; 0 usuários sem e-mail; 0 registros apagados; ",
                                 0),
            0u)
      << summary_line();
  EXPECT_EQ(server.wait_for_messages(1).size(), 1u);
  EXPECT_EQ(status, kExitNormal);
}

}  // namespace
}  // namespace tenvo
