// The program's own mail transaction on the wire, against a scripted sink that keeps every byte: the
// envelope as the server's extensions allow it, the message dot-stuffed with its end, and a server that
// stops answering after the data met by the message's time.
#include "smtp/transaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "smtp/sessions.h"
#include "support/raw_smtp_sink.h"

namespace tenvo {
namespace {

// One delivery through the sessions, the loop waiting for nothing else until it ends.
smtp::Delivery deliver(const test::RawSmtpSink& sink, const smtp::Submission& submission,
                       int message_seconds = 30) {
  EventLoop loop;
  smtp::Sessions sessions(loop);
  smtp::ServerSettings server;
  server.host = sink.address();
  server.port = sink.port();
  server.tls = smtp::Tls::Never;
  server.message_timeout_seconds = message_seconds;
  sessions.start(server, submission, {});
  std::vector<std::pair<long, smtp::Delivery>> ended;
  for (int k = 0; k < 600 && ended.empty(); ++k) {
    loop.wait_once(-1, 0, 100);
    ended = sessions.take_ended();
  }
  EXPECT_EQ(ended.size(), 1u);
  return ended.empty() ? smtp::Delivery{} : ended[0].second;
}

TEST(MailTransactionTest, EnvelopeAsTheServerOffers) {
  const std::string message = "Subject: x\r\n\r\ntexto\r\n";
  const std::string size = " SIZE=" + std::to_string(message.size());
  static const struct {
    const char* what;
    std::vector<std::string> extensions;  // besides SMTPUTF8
    const char* recipient;
    std::string mail_from;  // the MAIL command as it goes
  } cases[] = {
      {"nothing offered", {}, "ana@example.com", "MAIL FROM:<biblioteca@example.com>\r\n"},
      {"SIZE", {"SIZE 1000000"}, "ana@example.com", "MAIL FROM:<biblioteca@example.com>" + size + "\r\n"},
      {"PIPELINING", {"PIPELINING"}, "ana@example.com", "MAIL FROM:<biblioteca@example.com>\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::RawSmtpSink sink({.extensions = c.extensions});
    const smtp::Delivery got =
        deliver(sink, {{"biblioteca@example.com", {c.recipient, "beto@example.com"}, message}});
    EXPECT_EQ(got.login.code, 0) << got.login.description;
    EXPECT_EQ(got.send.code, 0) << got.send.description;
    const std::string wire = sink.wait_for_closed(1).at(0);
    const std::string expected = c.mail_from + "RCPT TO:<" + c.recipient +
                                 ">\r\nRCPT TO:<beto@example.com>\r\nDATA\r\n" + message + ".\r\nQUIT\r\n";
    ASSERT_NE(wire.find("MAIL FROM"), std::string::npos) << wire;
    EXPECT_EQ(wire.substr(wire.find("MAIL FROM")), expected);
  }
}

// The form of a mail with an address outside ASCII that goes: the UTF-8 one, with SMTPUTF8, to a server
// that offers it; the A-label one to any other; none to a server without SMTPUTF8 when a local part is
// outside ASCII, whose mail fails before MAIL FROM.
TEST(MailTransactionTest, FormAsTheServerTakesIt) {
  const smtp::MailForm ascii{
      "biblioteca@example.com", {"ana@xn--bibliotca-h4a.br"}, "To: ascii\r\n\r\nx\r\n"};
  const smtp::MailForm utf8{"biblioteca@example.com", {"ana@bibliotéca.br"}, "To: utf8\r\n\r\nx\r\n"};
  const smtp::MailForm local{"biblioteca@example.com", {"josé@exemplo.com.br"}, "To: local\r\n\r\nx\r\n"};
  const std::string refusal = "Endereço com parte local fora do ASCII: josé@exemplo.com.br";
  const struct {
    const char* what;
    bool smtputf8;
    smtp::Submission submission;
    int code;
    std::string after_ehlo;  // what the client sends after the EHLO
  } cases[] = {
      {"domain outside ASCII, SMTPUTF8",
       true,
       {ascii, utf8, ""},
       0,
       "MAIL FROM:<biblioteca@example.com> SMTPUTF8\r\nRCPT TO:<ana@bibliotéca.br>\r\nDATA\r\n" +
           utf8.message + ".\r\nQUIT\r\n"},
      {"domain outside ASCII, no SMTPUTF8",
       false,
       {ascii, utf8, ""},
       0,
       "MAIL FROM:<biblioteca@example.com>\r\nRCPT TO:<ana@xn--bibliotca-h4a.br>\r\nDATA\r\n" +
           ascii.message + ".\r\nQUIT\r\n"},
      {"local part outside ASCII, SMTPUTF8",
       true,
       {{}, local, refusal},
       0,
       "MAIL FROM:<biblioteca@example.com> SMTPUTF8\r\nRCPT TO:<josé@exemplo.com.br>\r\nDATA\r\n" +
           local.message + ".\r\nQUIT\r\n"},
      {"local part outside ASCII, no SMTPUTF8",
       false,
       {{}, local, refusal},
       smtp::kNeedsSmtpUtf8Result,
       "QUIT\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::RawSmtpSink sink({.extensions = {}, .smtputf8 = c.smtputf8});
    const smtp::Delivery got = deliver(sink, c.submission);
    EXPECT_EQ(got.login.code, 0) << got.login.description;
    EXPECT_EQ(got.send.code, c.code) << got.send.description;
    if (c.code != 0) {
      EXPECT_EQ(got.send.description, refusal);
    }
    const std::string wire = sink.wait_for_closed(1).at(0);
    const size_t ehlo_end = wire.find("\r\n", wire.find("EHLO"));
    ASSERT_NE(ehlo_end, std::string::npos) << wire;
    EXPECT_EQ(wire.substr(ehlo_end + 2), c.after_ehlo);
  }
}

TEST(MailTransactionTest, MessageIsDotStuffedAndEnded) {
  static const struct {
    const char* what;
    const char* message;
    const char* on_the_wire;  // what follows DATA
  } cases[] = {
      {"lines starting with a dot", "Subject: x\r\n\r\n.linha\r\n..duas\r\nfim\r\n",
       "Subject: x\r\n\r\n..linha\r\n...duas\r\nfim\r\n.\r\n"},
      {"no line end at the end", "Subject: x\r\n\r\nfim", "Subject: x\r\n\r\nfim\r\n.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::RawSmtpSink sink;
    const smtp::Delivery got = deliver(sink, {{"biblioteca@example.com", {"ana@example.com"}, c.message}});
    EXPECT_EQ(got.send.code, 0) << got.send.description;
    const std::string wire = sink.wait_for_closed(1).at(0);
    const size_t data = wire.find("DATA\r\n");
    ASSERT_NE(data, std::string::npos) << wire;
    EXPECT_EQ(wire.substr(data + 6), std::string(c.on_the_wire) + "QUIT\r\n");
  }
}

// A server that takes the message and never answers: the message's time ends the mail with libcurl's
// time-out code, and a QUIT goes without being waited for.
TEST(MailTransactionTest, SilenceAfterTheDataEndsByTheMessageTime) {
  test::RawSmtpSink sink({.stall_after_data = true});
  const smtp::Delivery got =
      deliver(sink, {{"biblioteca@example.com", {"ana@example.com"}, "Subject: x\r\n\r\ntexto\r\n"}}, 1);
  EXPECT_EQ(got.login.code, 0) << got.login.description;
  EXPECT_EQ(got.send.code, 28) << got.send.description;
  EXPECT_FALSE(got.send.from_server);
  const std::string wire = sink.wait_for_closed(1).at(0);
  EXPECT_EQ(wire.substr(wire.size() - 6), "QUIT\r\n");
}

}  // namespace
}  // namespace tenvo
