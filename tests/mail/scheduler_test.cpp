// The run's mail scheduler with several sessions, a fake commit gate and a fake clock, against the real
// test server: outcomes in the order the mails were handed over, a mail offered only once the entries of
// the mail SMTP-SESSOES places before it are committed, and the rate cap over the whole run, proven on
// the fake clock's milliseconds.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "mail/outgoing_mail.h"
#include "support/clock_ticker.h"
#include "support/fake_clock.h"
#include "support/fake_commit_gate.h"
#include "support/smtp_server.h"

namespace tenvo {
namespace {

using std::chrono::milliseconds;

std::string address(int n) {
  return "leitor" + std::to_string(n) + "@example.com";
}

MailSettings with_sessions(int sessions, int per_minute = 0) {
  MailSettings settings;
  settings.sessions = sessions;
  settings.per_minute = per_minute;
  return settings;
}

MailMessage message_to(int n) {
  return {address(n), "Leitor", "", "Aviso", "Texto", {}, "Biblioteca", "biblioteca@example.com"};
}

class SchedulerTest : public ::testing::Test {
 protected:
  SmtpAccount account_of(const test::SmtpServer& server) const {
    SmtpAccount account;
    account.server = "127.0.0.1";
    account.port = server.port();
    return account;
  }

  FakeClock clock_{datetime_from_parts(2024, 3, 5, 8, 30, 0)};
  EventLoop loop_;
  test::FakeCommitGate gate_;
};

// The first mail's server holds its RCPT back, so that later mails end first: their outcomes still come
// after its own, and a step in turn comes after the outcomes of the mails before it.
TEST_F(SchedulerTest, OutcomesComeInTheOrderHandedOver) {
  test::SmtpServer server({.slow_rcpt = {{address(1), 1.0}}, .pipelining = true});
  MailRun run(with_sessions(4), clock_, loop_, gate_);
  std::vector<std::string> order;
  {
    OutgoingMail mail(run, account_of(server));
    // One mail alone first: until the server has answered once, the run sends one at a time.
    mail.send(message_to(0), [&](const MailResult& r) { order.push_back("0:" + std::to_string(r.code)); });
    for (int n = 1; n <= 5; ++n) {
      mail.send(message_to(n), [&, n](const MailResult& r) {
        order.push_back(std::to_string(n) + ":" + std::to_string(r.code));
      });
      if (n == 3) mail.in_turn([&] { order.push_back("turn"); });
    }
    mail.finish();
  }
  EXPECT_EQ(order, (std::vector<std::string>{"0:0", "1:0", "2:0", "3:0", "turn", "4:0", "5:0"}));
  const auto messages = server.wait_for_messages(6);
  ASSERT_EQ(messages.size(), 6u);
  // The slow one was overtaken on the wire, not in the outcomes.
  EXPECT_NE(messages[1].rcpt_to, std::vector<std::string>{address(1)});
}

// Each outcome writes one entry. A mail is offered only once the entries of every mail SMTP-SESSOES
// places before it are committed: by the outcome of mail n, at least n - sessions + 1 entries are.
TEST_F(SchedulerTest, AMailWaitsForTheEntriesOfTheMailSessionsPlacesBeforeIt) {
  static const struct { int sessions; } cases[] = {{1}, {2}, {4}};
  for (const auto& c : cases) {
    SCOPED_TRACE("sessions " + std::to_string(c.sessions));
    test::FakeCommitGate gate;
    test::SmtpServer server({.pipelining = true});
    MailRun run(with_sessions(c.sessions), clock_, loop_, gate);
    std::vector<long> committed_at_outcome;
    OutgoingMail mail(run, account_of(server));
    constexpr int kMails = 8;
    for (int n = 0; n < kMails; ++n) {
      mail.send(message_to(n), [&](const MailResult& r) {
        EXPECT_EQ(r.code, 0) << r.error_text;
        committed_at_outcome.push_back(gate.committed());
        gate.write();
      });
    }
    mail.finish();
    ASSERT_EQ(committed_at_outcome.size(), static_cast<size_t>(kMails));
    for (int n = c.sessions; n < kMails; ++n) {
      EXPECT_GE(committed_at_outcome[n], n - c.sessions + 1) << "mail " << n;
    }
    // Nothing else committed what the scheduler waited for: it waited itself.
    EXPECT_GT(gate.settles(), 0);
    EXPECT_EQ(server.wait_for_messages(kMails).size(), static_cast<size_t>(kMails));
  }
}

// At most SMTP-POR-MINUTO messages begin in any 61 seconds of the fake clock, counted over the whole run
// (both steps), while the loop's waits move the clock on by 100 ms each.
TEST_F(SchedulerTest, RateCapHoldsAcrossTheStepsOfTheRun) {
  static const struct {
    const char* what;
    int per_minute;
    std::vector<int> mails_per_step;
    std::vector<bool> waited;  // of each mail in run order: handed its outcome a window after the start
  } cases[] = {
      {"no cap", 0, {2, 2}, {false, false, false, false}},
      {"two a minute", 2, {4}, {false, false, true, true}},
      {"two a minute over two steps", 2, {2, 2}, {false, false, true, true}},
      {"three a minute", 3, {1, 3}, {false, false, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::SmtpServer server;
    test::ClockTicker ticker(loop_, clock_, milliseconds(100));
    MailRun run(with_sessions(1, c.per_minute), clock_, loop_, gate_);
    const Clock::Steady start = clock_.steady_now();
    std::vector<bool> waited;
    int n = 0;
    for (int mails : c.mails_per_step) {
      OutgoingMail step(run, account_of(server));
      for (int k = 0; k < mails; ++k, ++n) {
        step.send(message_to(n), [&](const MailResult& r) {
          EXPECT_EQ(r.code, 0) << r.error_text;
          waited.push_back(clock_.steady_now() - start >= std::chrono::seconds(61));
        });
      }
      step.finish();
    }
    EXPECT_EQ(waited, c.waited);
    EXPECT_EQ(server.wait_for_messages(c.waited.size()).size(), c.waited.size());
  }
}

}  // namespace
}  // namespace tenvo
