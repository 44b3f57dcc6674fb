// The log in on the wire, against a scripted sink that keeps every byte: the credentials go with AUTH
// itself wherever the mechanism allows, as each answer the server has to ask for is a round trip more
// for every mail.
#include "smtp/client.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/event_loop.h"
#include "smtp/sessions.h"
#include "support/raw_smtp_sink.h"

namespace tenvo {
namespace {

TEST(SmtpClientTest, CredentialsGoWithTheAuthCommand) {
  static const struct {
    const char* what;
    std::vector<std::string> extensions;
    const char* login;  // what goes between the EHLO and MAIL
  } cases[] = {
      {"PLAIN offered", {"AUTH PLAIN LOGIN"}, "AUTH PLAIN AGJpYmxpb3RlY2EAU2VncmVkby03Nw==\r\n"},
      // LOGIN has the server ask for the password whatever the client does; the user name needs no
      // question.
      {"LOGIN alone", {"AUTH LOGIN"}, "AUTH LOGIN YmlibGlvdGVjYQ==\r\nU2VncmVkby03Nw==\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::RawSmtpSink sink({.extensions = c.extensions});
    EventLoop loop;
    smtp::Sessions sessions(loop);
    smtp::ServerSettings server;
    server.host = sink.address();
    server.port = sink.port();
    server.tls = smtp::Tls::Never;
    server.authenticate = true;
    server.user = "biblioteca";
    server.password = "Segredo-77";
    server.message_timeout_seconds = 30;
    smtp::Submission submission;
    submission.ascii = {"biblioteca@example.com", {"ana@example.com"}, "Subject: x\r\n\r\ntexto\r\n"};
    sessions.start(server, submission, {});
    std::vector<std::pair<long, smtp::Delivery>> ended;
    for (int k = 0; k < 600 && ended.empty(); ++k) {
      loop.wait_once(-1, 0, 100);
      ended = sessions.take_ended();
    }
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].second.login.code, 0) << ended[0].second.login.description;
    EXPECT_EQ(ended[0].second.send.code, 0) << ended[0].second.send.description;
    const std::string wire = sink.wait_for_closed(1).at(0);
    const size_t ehlo_end = wire.find("\r\n", wire.find("EHLO ")) + 2;
    const size_t mail = wire.find("MAIL FROM");
    ASSERT_NE(mail, std::string::npos) << wire;
    EXPECT_EQ(wire.substr(ehlo_end, mail - ehlo_end), c.login);
  }
}

}  // namespace
}  // namespace tenvo
