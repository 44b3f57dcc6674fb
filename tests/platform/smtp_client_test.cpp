// The SMTP client adapter against the real test server, where its own contract is not seen through the
// mail sender: what a before-mail step that throws does to the exchange, and what later mails of a run
// take over from earlier ones.
#include "platform/smtp_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "support/smtp_server.h"

namespace tenvo {
namespace {

// An exception of the before-mail step reaches the caller of deliver as it was thrown, and the server
// is never offered the message: the step is the last word before the mail leaves.
TEST(SmtpClientTest, BeforeMailThatThrowsStopsTheMailAndReachesTheCaller) {
  test::SmtpServer server;
  smtp::ServerSettings settings;
  settings.host = "127.0.0.1";
  settings.port = server.port();
  smtp::Client client(settings);
  const auto refuse = [] { throw std::runtime_error("database gone"); };
  try {
    client.deliver("biblioteca@example.com", {"ana@example.com"}, "Subject: x\r\n\r\ntext\r\n", refuse);
    ADD_FAILURE() << "deliver returned";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "database gone");
  }
  const auto sessions = server.wait_for_sessions(1);
  ASSERT_EQ(sessions.size(), 1u);
  for (const std::string& command : sessions[0].commands)
    EXPECT_NE(command.rfind("MAIL FROM", 0), 0u) << command;
  EXPECT_TRUE(server.messages().empty());
}

// Mails of one run to the same server: each is its own connection with its own STARTTLS, log in and
// QUIT, and every one after the first resumes the TLS session rather than paying a full handshake. A
// resumed session never stands in for the certificate check of other settings: without the server's
// CA the log in fails before AUTH.
TEST(SmtpClientTest, LaterMailsResumeTheTlsSessionOnConnectionsOfTheirOwn) {
  test::SmtpServer server({.auth = "biblioteca:s3gredo", .tls = test::SmtpTls::starttls, .tls12 = true});
  smtp::ServerSettings settings;
  settings.host = "127.0.0.1";
  settings.port = server.port();
  settings.authenticate = true;
  settings.user = "biblioteca";
  settings.password = "s3gredo";
  settings.tls = smtp::Tls::Required;
  settings.ca_file = server.ca_file();
  const auto deliver = [](const smtp::ServerSettings& with) {
    smtp::Client client(with);
    const smtp::Delivery got =
        client.deliver("biblioteca@example.com", {"ana@example.com"}, "Subject: x\r\n\r\ntext\r\n");
    client.log_out();
    return got;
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

  const auto sessions = server.wait_for_sessions(kMails + 1);
  ASSERT_EQ(sessions.size(), kMails + 1);
  for (size_t i = 0; i < kMails; ++i) {
    SCOPED_TRACE("mail " + std::to_string(i + 1));
    const auto& commands = sessions[i].commands;
    EXPECT_TRUE(sessions[i].tls);
    EXPECT_EQ(sessions[i].auth_user, "biblioteca");
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "STARTTLS"), 1);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "DATA"), 1);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), "QUIT");
    EXPECT_EQ(sessions[i].tls_resumed, i > 0);
  }
  const auto& refused = sessions[kMails].commands;
  EXPECT_EQ(std::count(refused.begin(), refused.end(), "AUTH PLAIN"), 0) << "the password went out";
  EXPECT_EQ(server.messages().size(), kMails);
}

}  // namespace
}  // namespace tenvo
