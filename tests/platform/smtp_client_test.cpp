// The SMTP client adapter against the real test server, where its own contract is not seen through the
// mail sender: what a before-mail step that throws does to the exchange.
#include "platform/smtp_client.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tenvo
