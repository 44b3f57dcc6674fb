// The sessions as a participant of the event loop, against the real test server: deliveries move on
// while the loop waits for something else, each is its own connection, the hook before MAIL runs once a
// delivery is logged in, and a wait begun inside the loop's work is refused.
#include "smtp/sessions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "support/smtp_server.h"

namespace tenvo {
namespace {

smtp::ServerSettings to(const test::SmtpServer& server) {
  smtp::ServerSettings settings;
  settings.host = "127.0.0.1";
  settings.port = server.port();
  return settings;
}

const std::string kMessage = "Subject: x\r\n\r\ntexto\r\n";

// Waits through the loop until `count` deliveries have ended (for at most `waits` waits, each of which
// fd must not end), and hands back their outcomes.
std::vector<std::pair<long, smtp::Delivery>> run_out(EventLoop& loop, smtp::Sessions& sessions, size_t count,
                                                     int fd = -1, int waits = 600) {
  std::vector<std::pair<long, smtp::Delivery>> ended;
  for (int k = 0; k < waits && ended.size() < count; ++k) {
    EXPECT_EQ(loop.wait_once(fd, POLLIN, 100), 0);
    for (auto& one : sessions.take_ended()) ended.push_back(std::move(one));
  }
  EXPECT_EQ(ended.size(), count);
  return ended;
}

// The program waits for a socket that never becomes readable (as for a database answer): the deliveries
// go on meanwhile, each on a connection of its own, and their outcomes are kept for the caller.
TEST(SessionsTest, DeliveriesMoveOnWhileTheLoopWaitsForSomethingElse) {
  test::SmtpServer server({.slow_rcpt = {{"b@example.com", 0.5}}, .pipelining = true});
  EventLoop loop;
  smtp::Sessions sessions(loop);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  int started_mail = 0;
  const std::vector<std::string> recipients = {"a@example.com", "b@example.com", "c@example.com"};
  std::vector<long> numbers;
  for (const std::string& recipient : recipients) {
    numbers.push_back(sessions.start(to(server), {{"biblioteca@example.com", {recipient}, kMessage}},
                                     [&started_mail] { ++started_mail; }));
  }
  const auto ended = run_out(loop, sessions, 3, pipe_fds[0]);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  ASSERT_EQ(ended.size(), 3u);
  for (const auto& [number, delivery] : ended) {
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), number), numbers.end());
    EXPECT_EQ(delivery.login.code, 0) << delivery.login.description;
    EXPECT_EQ(delivery.send.code, 0) << delivery.send.description;
  }
  EXPECT_EQ(started_mail, 3);
  EXPECT_TRUE(sessions.take_ended().empty());
  EXPECT_EQ(server.wait_for_messages(3).size(), 3u);
  EXPECT_EQ(server.wait_for_sessions(3).size(), 3u);
}

// A log in that fails ends the delivery there: the login step carries the outcome and the hook before
// MAIL never runs.
TEST(SessionsTest, FailedLogInEndsBeforeTheMail) {
  test::SmtpServer server({.auth = "biblioteca:certa"});
  EventLoop loop;
  smtp::Sessions sessions(loop);
  smtp::ServerSettings settings = to(server);
  settings.authenticate = true;
  settings.user = "biblioteca";
  settings.password = "errada";
  int started_mail = 0;
  sessions.start(settings, {{"biblioteca@example.com", {"a@example.com"}, kMessage}},
                 [&] { ++started_mail; });
  const auto ended = run_out(loop, sessions, 1);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].second.login.code, 535);
  EXPECT_TRUE(ended[0].second.login.from_server);
  EXPECT_EQ(ended[0].second.send.code, 0);
  EXPECT_EQ(ended[0].second.login.description.find("errada"), std::string::npos);
  EXPECT_EQ(started_mail, 0);
}

// What runs inside the loop's work may only record state: a wait begun there is refused, and the
// delivery still ends once the loop goes on.
TEST(SessionsTest, AWaitInsideTheHookIsRefused) {
  test::SmtpServer server;
  EventLoop loop;
  smtp::Sessions sessions(loop);
  bool refused = false;
  sessions.start(to(server), {{"biblioteca@example.com", {"a@example.com"}, kMessage}}, [&] {
    try {
      loop.wait_once(-1, 0, 0);
    } catch (const std::logic_error&) {
      refused = true;
    }
  });
  EXPECT_EQ(run_out(loop, sessions, 1).size(), 1u);
  EXPECT_TRUE(refused);
}

// A delivery dropped while under way has no outcome and its connection closes without a message.
TEST(SessionsTest, DroppedDeliveryEndsWithoutAnOutcome) {
  test::SmtpServer server({.gate_rcpt = {"a@example.com"}});
  EventLoop loop;
  smtp::Sessions sessions(loop);
  const long number =
      sessions.start(to(server), {{"biblioteca@example.com", {"a@example.com"}, kMessage}}, {});
  for (int k = 0; k < 600 && server.at_gate().empty(); ++k) loop.wait_once(-1, 0, 100);
  ASSERT_EQ(server.at_gate().size(), 1u);
  sessions.drop(number);
  for (int k = 0; k < 5; ++k) loop.wait_once(-1, 0, 10);
  EXPECT_TRUE(sessions.take_ended().empty());
  server.open_gate();
  EXPECT_EQ(server.wait_for_sessions(1).size(), 1u);
  EXPECT_TRUE(server.messages().empty());
}

// Mails of one run to the same server: each is its own connection with its own STARTTLS, log in and
// QUIT, and every one after the first resumes the TLS session rather than paying a full handshake. A
// resumed session never stands in for the certificate check of other settings: without the server's
// CA the log in fails before AUTH.
TEST(SessionsTest, LaterMailsResumeTheTlsSessionOnConnectionsOfTheirOwn) {
  test::SmtpServer server({.auth = "biblioteca:s3gredo", .tls = test::SmtpTls::starttls, .tls12 = true});
  smtp::ServerSettings settings = to(server);
  settings.authenticate = true;
  settings.user = "biblioteca";
  settings.password = "s3gredo";
  settings.tls = smtp::Tls::Required;
  settings.ca_file = server.ca_file();
  EventLoop loop;
  smtp::Sessions sessions(loop);
  const auto deliver = [&](const smtp::ServerSettings& with) {
    sessions.start(with, {{"biblioteca@example.com", {"ana@example.com"}, kMessage}}, {});
    const auto ended = run_out(loop, sessions, 1);
    return ended.empty() ? smtp::Delivery{} : ended[0].second;
  };
  constexpr size_t kMails = 3;
  for (size_t i = 0; i < kMails; ++i) {
    const smtp::Delivery got = deliver(settings);
    ASSERT_EQ(got.login.code, 0) << got.login.description;
    ASSERT_EQ(got.send.code, 0) << got.send.description;
  }
  smtp::ServerSettings system_cas = settings;
  system_cas.ca_file.clear();
  EXPECT_NE(deliver(system_cas).login.code, 0);

  const auto server_sessions = server.wait_for_sessions(kMails + 1);
  ASSERT_EQ(server_sessions.size(), kMails + 1);
  for (size_t i = 0; i < kMails; ++i) {
    SCOPED_TRACE("mail " + std::to_string(i + 1));
    const auto& commands = server_sessions[i].commands;
    EXPECT_TRUE(server_sessions[i].tls);
    EXPECT_EQ(server_sessions[i].auth_user, "biblioteca");
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "STARTTLS"), 1);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "DATA"), 1);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), "QUIT");
    EXPECT_EQ(server_sessions[i].tls_resumed, i > 0);
  }
  const auto& refused = server_sessions[kMails].commands;
  EXPECT_EQ(std::count(refused.begin(), refused.end(), "AUTH PLAIN"), 0) << "the password went out";
  EXPECT_EQ(server.messages().size(), kMails);
}

}  // namespace
}  // namespace tenvo
