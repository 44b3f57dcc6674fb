// Mails that fail for a passing reason, against the real test server with a fake clock that every wait
// of the loop moves on: put off and offered again after the step's other mails, at least the wait of
// SMTP-REPETIR-APOS later and at most SMTP-REPETIR more times; final failures, a message the server may
// have, a refused log in and a cancel never offered again; the pause after a 421; giving up on the server
// only for a pass; a message split over transactions when the server takes few recipients at once.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/text.h"
#include "mail/outgoing_mail.h"
#include "support/clock_ticker.h"
#include "support/fake_clock.h"
#include "support/fake_commit_gate.h"
#include "support/smtp_server.h"

namespace tenvo {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using test::SmtpServer;
using test::SmtpStep;

std::string address(int n) {
  return "leitor" + std::to_string(n) + "@example.com";
}

MailMessage message_to(const std::string& to_list) {
  return {to_list, "Leitor", "", "Aviso", "Texto", {}, "Biblioteca", "biblioteca@example.com"};
}

// What a mail's outcome said, and the fake clock when it came.
struct Told {
  int n = 0;
  MailResult result;
  Clock::Steady at;
};

size_t count_commands(const std::vector<test::SmtpSession>& sessions, const std::string& start) {
  size_t found = 0;
  for (const auto& session : sessions) {
    for (const std::string& command : session.commands) found += command.rfind(start, 0) == 0 ? 1 : 0;
  }
  return found;
}

class RetryTest : public ::testing::Test {
 protected:
  SmtpAccount account_of(const SmtpServer& server) const {
    SmtpAccount account;
    account.server = "127.0.0.1";
    account.port = server.port();
    return account;
  }

  static MailSettings settings(int sessions, int retries, int retry_after_seconds = 300) {
    MailSettings mail;
    mail.sessions = sessions;
    mail.retries = retries;
    mail.retry_after_seconds = retry_after_seconds;
    return mail;
  }

  // Sends mails 0..count-1 (each to its own address unless `to` says otherwise) as one step and returns
  // what their outcomes said, in the order they came.
  std::vector<Told> send_step(MailRun& run, const SmtpAccount& account, int count,
                              const std::function<bool()>& cancelled = {},
                              const std::vector<std::string>& to = {}) {
    std::vector<Told> told;
    OutgoingMail mail(run, account);
    for (int n = 0; n < count; ++n) {
      const std::string to_list = n < static_cast<int>(to.size()) ? to[n] : address(n);
      mail.send(message_to(to_list), [&, n](const MailResult& r) {
        told.push_back({n, r, clock_.steady_now()});
      });
    }
    mail.finish(cancelled);
    return told;
  }

  FakeClock clock_{datetime_from_parts(2024, 3, 5, 8, 30, 0)};
  EventLoop loop_;
  test::FakeCommitGate gate_;
};

// Every recipient's first attempt is greylisted: each mail is put off, the mails after it and a step in
// turn go first, and each is offered once more, no sooner than SMTP-REPETIR-APOS after its first try.
TEST_F(RetryTest, GreylistedMailsGoAtTheNextPassAfterTheirWait) {
  for (const int sessions : {1, 4}) {
    SCOPED_TRACE("sessions " + std::to_string(sessions));
    SmtpServer server({.pipelining = true, .greylist = true});
    test::ClockTicker ticker(loop_, clock_, milliseconds(500));
    MailRun run(settings(sessions, 2), clock_, loop_, gate_);
    std::vector<std::string> order;
    std::vector<Clock::Steady> first_outcome_at;
    const Clock::Steady start = clock_.steady_now();
    {
      OutgoingMail mail(run, account_of(server));
      for (int n = 0; n < 3; ++n) {
        mail.send(message_to(address(n)), [&, n](const MailResult& r) {
          order.push_back(std::to_string(n) + ":" + std::to_string(r.code));
          EXPECT_GE(clock_.steady_now() - start, seconds(300));
        });
        if (n == 1) mail.in_turn([&] { order.push_back("turn"); });
      }
      mail.finish();
    }
    EXPECT_EQ(order, (std::vector<std::string>{"turn", "0:0", "1:0", "2:0"}));
    const auto messages = server.wait_for_messages(3);
    ASSERT_EQ(messages.size(), 3u);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(messages[n].rcpt_to, std::vector<std::string>{address(n)});
    EXPECT_EQ(count_commands(server.wait_for_sessions(6), "RCPT"), 6u);
  }
}

// How a mail's tries end with one try again allowed: what its one outcome says, and how many
// connections it cost.
TEST_F(RetryTest, OnlyPassingFailuresAreTriedAgain) {
  static const struct {
    const char* what;
    test::SmtpServerOptions server;
    int code;
    const char* text_end;  // of the outcome's error text; empty: sent
    size_t connections;
    size_t stored;  // messages the server kept
  } cases[] = {
      {"451 at MAIL every time",
       {.error_at = SmtpStep::mail, .error_code = 451},
       451,
       "Temporary failure)",
       2,
       0},
      {"450 at MAIL once", {.error_at = SmtpStep::mail, .error_code = 450, .error_times = 1}, 0, "", 2, 1},
      {"421 at RCPT once", {.error_at = SmtpStep::rcpt, .error_code = 421, .error_times = 1}, 0, "", 2, 1},
      {"550 at MAIL",
       {.error_at = SmtpStep::mail, .error_code = 550, .error_text = "5.7.1 Recusado"},
       550,
       "5.7.1 Recusado)",
       1,
       0},
      {"554 after the data",
       {.error_at = SmtpStep::data, .error_code = 554},
       554,
       "Temporary failure)",
       1,
       0},
      {"dropped at MAIL", {.drop_at = SmtpStep::mail}, 56, "", 2, 0},
      {"dropped after the message's end",
       {.drop_at = SmtpStep::message},
       56,
       " (pode ter sido recebida: não reenviada)",
       1,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SmtpServer server(c.server);
    test::ClockTicker ticker(loop_, clock_, milliseconds(500));
    MailRun run(settings(1, 1, 60), clock_, loop_, gate_);
    const std::vector<Told> told = send_step(run, account_of(server), 1);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].result.code, c.code) << told[0].result.error_text;
    EXPECT_TRUE(told[0].result.error_text.ends_with(c.text_end)) << told[0].result.error_text;
    EXPECT_LE(char_length(told[0].result.error_text), 100u);
    EXPECT_EQ(server.wait_for_sessions(c.connections).size(), c.connections);
    EXPECT_EQ(server.messages().size(), c.stored);
  }
}

// After a 421 the next mail waits before it contacts the server: one second, then two.
TEST_F(RetryTest, A421HoldsTheNextMailBackLongerEachTime) {
  SmtpServer server({.error_at = SmtpStep::mail, .error_code = 421, .error_times = 2});
  test::ClockTicker ticker(loop_, clock_, milliseconds(1));
  MailRun run(settings(1, 0), clock_, loop_, gate_);
  const std::vector<Told> told = send_step(run, account_of(server), 3);
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[0].result.code, 421);
  EXPECT_EQ(told[1].result.code, 421);
  EXPECT_EQ(told[2].result.code, 0) << told[2].result.error_text;
  EXPECT_GE(told[1].at - told[0].at, seconds(1));
  EXPECT_GE(told[2].at - told[1].at, seconds(2));
}

// A server that drops every connection is given up on after SMTP-DESISTIR mails for the rest of the
// pass; the next pass contacts it again, and the mails the give-up left are offered there.
TEST_F(RetryTest, GivingUpHoldsForAPassOnly) {
  SmtpServer server({.drop_at = SmtpStep::connect});
  test::ClockTicker ticker(loop_, clock_, milliseconds(500));
  MailSettings mail = settings(1, 1, 10);
  mail.give_up_after = 2;
  MailRun run(mail, clock_, loop_, gate_);
  const std::vector<Told> told = send_step(run, account_of(server), 4);
  ASSERT_EQ(told.size(), 4u);
  const std::string note = " (não enviado: servidor de e-mail indisponível)";
  for (const Told& t : told) {
    SCOPED_TRACE(t.n);
    EXPECT_NE(t.result.code, 0);
    EXPECT_EQ(t.result.error_text.ends_with(note), t.n >= 2) << t.result.error_text;
  }
  // Two connections in each pass.
  EXPECT_EQ(server.wait_for_sessions(4).size(), 4u);
}

// Once the server refused the log in, no later mail of the run is offered, in this step or the next:
// one AUTH for the whole run, and the later mails fail with its reason and a note.
TEST_F(RetryTest, ARefusedLogInIsNotRepeated) {
  SmtpServer server({.auth = "biblioteca:certa"});
  test::ClockTicker ticker(loop_, clock_, milliseconds(500));
  MailRun run(settings(4, 2), clock_, loop_, gate_);
  SmtpAccount account = account_of(server);
  account.authenticate = true;
  account.user = "biblioteca";
  account.password = "errada";
  std::vector<Told> told = send_step(run, account, 3);
  const std::vector<Told> next_step = send_step(run, account, 2);
  told.insert(told.end(), next_step.begin(), next_step.end());
  ASSERT_EQ(told.size(), 5u);
  EXPECT_EQ(told[0].result.code, 535);
  for (size_t k = 1; k < told.size(); ++k) {
    EXPECT_EQ(told[k].result.code, 535);
    EXPECT_EQ(told[k].result.error_text, told[0].result.error_text + " (não enviado: login recusado)");
  }
  EXPECT_EQ(count_commands(server.wait_for_sessions(1), "AUTH"), 1u);
  EXPECT_EQ(server.sessions().size(), 1u);
}

// A cancel, before the next pass or while a mail waits for it, leaves the mails put off with the outcome
// of their last try: none is offered again.
TEST_F(RetryTest, ACancelEndsThePassesOverTheMailsPutOff) {
  static const struct {
    const char* what;
    int asked_before_yes;  // times the cancel is asked and says no first
  } cases[] = {{"cancelled before the next pass", 0}, {"cancelled while waiting", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SmtpServer server({.greylist = true});
    test::ClockTicker ticker(loop_, clock_, milliseconds(500));
    MailRun run(settings(1, 2), clock_, loop_, gate_);
    int asked = 0;
    const std::vector<Told> told =
        send_step(run, account_of(server), 2, [&] { return ++asked > c.asked_before_yes; });
    ASSERT_EQ(told.size(), 2u);
    for (const Told& t : told) EXPECT_EQ(t.result.code, 451) << t.result.error_text;
    EXPECT_EQ(count_commands(server.wait_for_sessions(2), "RCPT"), 2u);
    EXPECT_TRUE(server.messages().empty());
  }
}

// A server that takes two recipients per transaction: the message goes to the first two, then to the
// rest in a further transaction on the same connection, and the mail is sent. Refusals at RCPT: the mail
// fails, and says so when every address was refused there.
TEST_F(RetryTest, RecipientsSplitOverTransactionsAndRefusedAtRcpt) {
  const std::string four = address(1) + ";" + address(2) + ";" + address(3) + ";" + address(4);
  static const struct {
    const char* what;
    std::vector<std::string> reject;
    int max_rcpt;
    const char* to;  // "four": the four addresses
    int code;
    bool refused_at_recipient;
    std::vector<size_t> stored_recipients;  // per message stored
  } cases[] = {
      {"two per transaction", {}, 2, "four", 0, false, {2, 2}},
      {"three per transaction", {}, 3, "four", 0, false, {3, 1}},
      {"the only address refused", {"leitor1@example.com"}, 0, "leitor1@example.com", 550, true, {}},
      {"both addresses refused",
       {"leitor1@example.com", "leitor2@example.com"},
       0,
       "leitor1@example.com;leitor2@example.com",
       550,
       true,
       {}},
      {"one of two refused",
       {"leitor2@example.com"},
       0,
       "leitor1@example.com;leitor2@example.com",
       550,
       false,
       {}},
  };
  for (const bool pipelining : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (pipelining ? ", pipelining" : ""));
      SmtpServer server({.reject_rcpt = c.reject, .pipelining = pipelining, .max_rcpt = c.max_rcpt});
      test::ClockTicker ticker(loop_, clock_, milliseconds(500));
      MailRun run(settings(1, 0), clock_, loop_, gate_);
      const std::string to = std::string(c.to) == "four" ? four : c.to;
      const std::vector<Told> told = send_step(run, account_of(server), 1, {}, {to});
      ASSERT_EQ(told.size(), 1u);
      EXPECT_EQ(told[0].result.code, c.code) << told[0].result.error_text;
      EXPECT_EQ(told[0].result.refused_at_recipient, c.refused_at_recipient);
      EXPECT_EQ(server.wait_for_sessions(1).size(), 1u);
      std::vector<size_t> stored;
      for (const auto& m : server.messages()) stored.push_back(m.rcpt_to.size());
      EXPECT_EQ(stored, c.stored_recipients);
    }
  }
}

// A mail whose first transaction reached some of its recipients and whose further one was put off goes,
// at its next try, only to those it has not reached: Ana (greylisted by an earlier mail) gets the letter
// in the first transaction, Bruno, past the server's one recipient at once, is greylisted in the second.
TEST_F(RetryTest, ATryAgainLeavesOutThoseTheMessageReached) {
  SmtpServer server({.greylist = true, .max_rcpt = 1});
  test::ClockTicker ticker(loop_, clock_, milliseconds(500));
  MailRun run(settings(1, 1), clock_, loop_, gate_);
  const std::string ana = address(1);
  const std::string bruno = address(2);
  std::vector<MailResult> results(2);
  {
    OutgoingMail mail(run, account_of(server));
    MailMessage first = message_to(ana);
    first.subject = "Primeira";
    MailMessage both = message_to(ana + ";" + bruno);
    both.subject = "Ambos";
    mail.send(first, [&](const MailResult& r) { results[0] = r; });
    mail.send(both, [&](const MailResult& r) { results[1] = r; });
    mail.finish();
  }
  EXPECT_EQ(results[0].code, 0) << results[0].error_text;
  EXPECT_EQ(results[1].code, 0) << results[1].error_text;
  std::vector<std::string> reached;
  for (const auto& m : server.wait_for_messages(3)) {
    if (m.header("Subject") == "Ambos") reached.insert(reached.end(), m.rcpt_to.begin(), m.rcpt_to.end());
  }
  EXPECT_EQ(reached, (std::vector<std::string>{ana, bruno}));
}

}  // namespace
}  // namespace tenvo
