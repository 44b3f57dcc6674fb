// One mail at a time through the run's mail against the real SMTP test server: what arrives, how logging
// in goes, and what the caller gets back when a step fails. Each test has a run's mail of its own, with
// the mail settings the test gives it, and a commit gate with nothing to wait for.
#include "mail/outgoing_mail.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "support/fake_clock.h"
#include "support/fake_commit_gate.h"
#include "support/process.h"
#include "support/smtp_server.h"

namespace tenvo {
namespace {

using test::SmtpServer;
using test::SmtpServerOptions;
using test::SmtpStep;
using test::SmtpTls;

// The arguments of one call, with values that make a plain deliverable mail.
struct Mail {
  // Split at ";"; every address in it gets the same display name, to_name.
  std::string to_list = "ana@example.com";
  std::string to_name = "Ana Souza";
  std::string cc_list;
  std::string subject = "Aviso de atraso";
  std::string text = "Prezada leitora,\r\nDevolva o livro.";
  std::vector<std::string> attachments;
  std::string smtp_server = "127.0.0.1";
  // Port 0 means the default port 25, so tests with a server of their own take the port from it
  // through to_server.
  int smtp_port = 0;
  bool authenticate = false;
  std::string smtp_user = "biblioteca";
  std::string smtp_password = "s3gredo";
  std::string sender_name = "Biblioteca Central";
  std::string sender_address = "biblioteca@example.com";
};

struct Outcome {
  // Stays -1 until the callback has run, so a mail without an outcome is not taken for a delivered
  // one, which has code 0.
  int code = -1;
  std::string text;
};

// Changes only the port, as the default host is already the loopback address the test servers are
// reached at.
Mail to_server(const SmtpServer& server) {
  Mail mail;
  mail.smtp_port = server.port();
  return mail;
}

bool has_command(const test::SmtpSession& session, const std::string& prefix) {
  for (const std::string& command : session.commands) {
    // Searching back from position 0 can match only at the start, so "MAIL" finds a MAIL FROM
    // command but not the word further inside a line.
    if (command.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// A failed mail: a code, and a description that fits the run log.
void expect_failure(const Outcome& got) {
  EXPECT_NE(got.code, 0);
  EXPECT_FALSE(is_blank(got.text));
  // The limit counts characters, not bytes, because the texts are Portuguese and an accented
  // letter takes two bytes.
  EXPECT_LE(char_length(got.text), 100u) << got.text;
  // A text shortened in the middle of an accented letter would fail here.
  EXPECT_TRUE(valid_utf8(got.text)) << got.text;
  EXPECT_EQ(got.text.find_first_of("\r\n"), std::string::npos) << got.text;
}

class MailSenderTest : public ::testing::Test {
 protected:
  // One try per mail: the tries again after a passing failure have tests of their own.
  MailSenderTest() {
    settings_.sessions = 1;
    settings_.retries = 0;
  }

  // The run's mail with the settings given so far: a new one (forgetting the server met so far) after
  // settings() changed them.
  MailRun& run() {
    // Made on first use and then kept, so what the run learns about a server carries over from one
    // send to the next within a test.
    if (!run_) run_ = std::make_unique<MailRun>(settings_, clock_, loop_, gate_);
    return *run_;
  }
  // The run's mail settings for the next mails.
  MailSettings& settings() {
    // Drops the run before the settings change, so that the next send builds one with the new
    // values. Call settings() again for each later change instead of keeping the reference, or the
    // old run goes on.
    run_.reset();
    return settings_;
  }
  // Sends the mail as a step of its own, one mail at a time.
  Outcome send(const Mail& m) {
    // Filled by position: recipients, their name, copies, subject, text, attachments, sender name,
    // sender address. Nearly all are strings, so two swapped ones would still compile.
    MailMessage message{m.to_list, m.to_name,     m.cc_list,     m.subject,
                        m.text,    m.attachments, m.sender_name, m.sender_address};
    SmtpAccount account;
    account.authenticate = m.authenticate;
    account.user = m.smtp_user;
    account.password = m.smtp_password;
    account.server = m.smtp_server;
    account.port = m.smtp_port;
    Outcome got;
    int outcomes = 0;
    // The account belongs to one mail, the run to all of them: mails to different ports still
    // share one run and its count of failures.
    OutgoingMail mail(run(), account);
    mail.send(message, [&](const MailResult& result) {
      got = {result.code, result.error_text};
      ++outcomes;
    });
    // The callback writes to locals of this method, and the outcome has to be in by the time
    // finish() returns. The counter then shows that it came exactly once, neither lost nor
    // reported twice.
    mail.finish();
    EXPECT_EQ(outcomes, 1);
    return got;
  }
  // Gives back the path of the new file, ready for the attachments of a Mail.
  std::string file(const std::string& name, const std::string& content) { return dir_.write(name, content); }

 private:
  test::TempDir dir_;
  MailSettings settings_;
  FakeClock clock_{datetime_from_parts(2024, 3, 5, 8, 30, 0)};
  EventLoop loop_;
  test::FakeCommitGate gate_;
  // Declared last, so it is destroyed before the clock, the loop and the gate it was made with.
  std::unique_ptr<MailRun> run_;
};

TEST_F(MailSenderTest, RecipientsAndHeaders) {
  static const struct {
    const char* to_list;
    const char* cc_list;
    // The envelope: recipients first, then copies, in list order.
    std::vector<std::string> rcpt_to;
    const char* to_header;
    const char* cc_header;  // empty: no Cc header at all
  } cases[] = {
      {"ana@example.com;beto@example.com",
       "",
       {"ana@example.com", "beto@example.com"},
       "Ana Souza <ana@example.com>, Ana Souza <beto@example.com>",
       ""},
      {"ana@example.com", "   ", {"ana@example.com"}, "Ana Souza <ana@example.com>", ""},
      {" ana@example.com ; ",
       "copia@example.com",
       {"ana@example.com", "copia@example.com"},
       "Ana Souza <ana@example.com>",
       "\"copia@example.com\" <copia@example.com>"},
  };
  SmtpServer server;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to_list);
    Mail mail = to_server(server);
    mail.to_list = c.to_list;
    mail.cc_list = c.cc_list;
    // Name, subject and text get blanks around them on purpose; the headers and the body checked
    // below must come without.
    mail.to_name = "  Ana Souza ";
    mail.subject = "  Aviso de atraso  ";
    mail.text = "  Prezada leitora,\r\nDevolva o livro.\r\n  ";
    // All cases share one server, so each waits for one message more than were there before it.
    const size_t before = server.messages().size();
    const Outcome got = send(mail);
    ASSERT_EQ(got.code, 0) << got.text;
    EXPECT_EQ(got.text, "");
    const auto messages = server.wait_for_messages(before + 1);
    // Stops here when the mail did not arrive, so that back() is surely the mail of this case.
    ASSERT_EQ(messages.size(), before + 1);
    const test::SmtpMessage& m = messages.back();
    EXPECT_EQ(m.mail_from, "biblioteca@example.com");
    EXPECT_EQ(m.rcpt_to, c.rcpt_to);
    // The header is compared as a reader sees it: the quotes written around Ana Souza are gone,
    // while a name holding "@" keeps them.
    EXPECT_EQ(m.header("To"), c.to_header);
    // A list of copies that is only blanks must give no Cc header, not an empty one.
    EXPECT_EQ(m.has_header("Cc"), *c.cc_header != '\0');
    EXPECT_EQ(m.header("Cc"), c.cc_header);
    EXPECT_EQ(m.header("From"), "Biblioteca Central <biblioteca@example.com>");
    EXPECT_EQ(m.header("Subject"), "Aviso de atraso");
    EXPECT_EQ(m.body, "Prezada leitora,\r\nDevolva o livro.\r\n");
    for (const char* name : {"Date", "Message-ID", "MIME-Version", "Auto-Submitted"}) {
      EXPECT_EQ(m.header_count(name), 1u) << name;
    }
    EXPECT_EQ(m.header("Auto-Submitted"), "auto-generated");
  }
}

// A mail logs in and sends in one exchange, one connection per mail, with or without PIPELINING.
TEST_F(MailSenderTest, OneConnectionPerMailLogInAndSendInOneExchange) {
  static const struct {
    bool pipelining;
    // The same in both rows: PIPELINING may change when the commands go out, but not which ones or
    // their order. There is no AUTH, as the mail does not authenticate by default, and two RCPT
    // for one recipient and one copy.
    std::vector<std::string> verbs;
  } cases[] = {
      {false, {"EHLO", "MAIL", "RCPT", "RCPT", "DATA", "QUIT"}},
      {true, {"EHLO", "MAIL", "RCPT", "RCPT", "DATA", "QUIT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pipelining ? "pipelining" : "one command at a time");
    SmtpServer server({.pipelining = c.pipelining});
    Mail mail = to_server(server);
    mail.cc_list = "copia@example.com";
    ASSERT_EQ(send(mail).code, 0);
    // The second mail must open a session of its own, not go over the first one's connection.
    ASSERT_EQ(send(mail).code, 0);
    const auto sessions = server.wait_for_sessions(2);
    ASSERT_EQ(sessions.size(), 2u);
    for (const test::SmtpSession& session : sessions) {
      std::vector<std::string> verbs;
      // DATA and QUIT have no argument; find then gives npos and substr keeps the whole command.
      for (const std::string& command : session.commands)
        verbs.push_back(command.substr(0, command.find(' ')));
      EXPECT_EQ(verbs, c.verbs);
    }
    EXPECT_EQ(server.wait_for_messages(2).size(), 2u);
  }
}

TEST_F(MailSenderTest, AccentsArriveIntactAndLineBreaksAddNoHeader) {
  // The expected values are decoded text. In the last row CR and LF became one blank each, so what
  // looked like a new header stays part of the name or the subject.
  static const struct {
    const char* to_name;
    const char* subject;
    const char* to_header;
    const char* subject_header;
  } cases[] = {
      {"Usuário", "Felicitações pelo aniversário", "Usuário <ana@example.com>",
       "Felicitações pelo aniversário"},
      {"José da Conceição", "Olá José", "José da Conceição <ana@example.com>", "Olá José"},
      {"Ana\r\nBcc: intruso@example.com", "Aviso\r\nX-Injetado: sim",
       "\"Ana  Bcc: intruso@example.com\" <ana@example.com>", "Aviso  X-Injetado: sim"},
  };
  SmtpServer server;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to_name);
    Mail mail = to_server(server);
    mail.to_name = c.to_name;
    mail.subject = c.subject;
    mail.sender_name = "Biblioteca São Paulo";
    mail.text = "Endereço para renovação: https://exemplo/x\r\nAté logo.";
    const size_t before = server.messages().size();
    const Outcome got = send(mail);
    ASSERT_EQ(got.code, 0) << got.text;
    const test::SmtpMessage m = server.wait_for_messages(before + 1).back();
    EXPECT_EQ(m.header("To"), c.to_header);
    EXPECT_EQ(m.header("Subject"), c.subject_header);
    EXPECT_EQ(m.header("From"), "Biblioteca São Paulo <biblioteca@example.com>");
    EXPECT_EQ(m.body, "Endereço para renovação: https://exemplo/x\r\nAté logo.\r\n");
    // The address after "Bcc:" in the display name must not reach the envelope either.
    EXPECT_EQ(m.rcpt_to, std::vector<std::string>{"ana@example.com"});
    EXPECT_FALSE(m.has_header("Bcc"));
    EXPECT_FALSE(m.has_header("X-Injetado"));
  }
}

TEST_F(MailSenderTest, LogsInOnlyWhenTheAccountAuthenticates) {
  static const struct { bool authenticates; } cases[] = {{false}, {true}};
  SmtpServer server;  // offers AUTH and accepts any credentials
  // One server takes both mails over one connection each, so index k picks the session and the
  // message of mail k.
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].authenticates ? "authenticates" : "does not authenticate");
    Mail mail = to_server(server);
    mail.authenticate = cases[k].authenticates;
    // The blanks around the user must be gone in what the server gets.
    mail.smtp_user = "  biblioteca ";
    ASSERT_EQ(send(mail).code, 0);
    const auto sessions = server.wait_for_sessions(k + 1);
    ASSERT_EQ(sessions.size(), k + 1);
    EXPECT_EQ(has_command(sessions[k], "AUTH"), cases[k].authenticates);
    EXPECT_EQ(sessions[k].auth_user, cases[k].authenticates ? "biblioteca" : "");
    EXPECT_EQ(server.messages()[k].auth_user, cases[k].authenticates ? "biblioteca" : "");
  }
}

TEST_F(MailSenderTest, WrongPasswordFailsTheLogin) {
  // The one user and password pair this server accepts.
  SmtpServer server({.auth = "biblioteca:certa"});
  Mail mail = to_server(server);
  mail.authenticate = true;
  mail.smtp_password = "errada";
  const Outcome got = send(mail);
  expect_failure(got);
  EXPECT_EQ(got.code, 535);
  // The password must not show up in an error text, which is meant for the log.
  EXPECT_EQ(got.text.find("errada"), std::string::npos) << got.text;
  const auto sessions = server.wait_for_sessions(1);
  // After a refused log in the mail must stop, not try to go out without one.
  EXPECT_FALSE(has_command(sessions[0], "MAIL"));
  EXPECT_TRUE(server.messages().empty());

  // A refused log in holds for the rest of its run: the right password is the next run's.
  settings();
  // Blanks around the password are trimmed as well, or this log in would fail.
  mail.smtp_password = " certa ";
  EXPECT_EQ(send(mail).code, 0);
  EXPECT_EQ(server.wait_for_messages(1).size(), 1u);
}

TEST_F(MailSenderTest, FailedStepsGiveACodeAndAShortText) {
  static const struct {
    const char* what;
    SmtpServerOptions options;
    int code;          // 0: any non-zero code
    // Empty where the connection just drops. Such a text is found in any string, so these rows
    // rely on expect_failure alone.
    const char* says;  // part of the error text: the server's own words, when it answered
  } cases[] = {
      {"rejected recipient", {.reject_rcpt = {"ana@example.com"}}, 550, "Recipient address rejected"},
      {"error after the text",
       {.error_at = SmtpStep::data, .error_code = 554, .error_text = "5.6.0 Recusada"},
       554,
       "554 5.6.0 Recusada"},
      {"error at MAIL", {.error_at = SmtpStep::mail, .error_code = 451}, 451, "451 4.3.0 Temporary failure"},
      {"dropped before the greeting", {.drop_at = SmtpStep::connect}, 0, ""},
      {"dropped at EHLO", {.drop_at = SmtpStep::ehlo}, 0, ""},
      {"dropped at AUTH", {.auth = "biblioteca:s3gredo", .drop_at = SmtpStep::auth}, 0, ""},
      {"dropped at MAIL", {.drop_at = SmtpStep::mail}, 0, ""},
      {"dropped at RCPT", {.drop_at = SmtpStep::rcpt}, 0, ""},
      {"dropped at DATA", {.drop_at = SmtpStep::data}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A server has its fault from its construction on, so each case starts one of its own.
    SmtpServer server(c.options);
    Mail mail = to_server(server);
    // Logging in takes every case through the AUTH step, which the row that drops there needs.
    mail.authenticate = true;
    const Outcome got = send(mail);
    expect_failure(got);
    // For a dropped connection only the failure is pinned, as no reply of the server gives a code.
    if (c.code != 0) {
      EXPECT_EQ(got.code, c.code) << got.text;
    }
    EXPECT_NE(got.text.find(c.says), std::string::npos) << got.text;
    EXPECT_TRUE(server.messages().empty());
  }
}

TEST_F(MailSenderTest, UnreachableServers) {
  // No server replies in these cases, so the codes are not three-digit SMTP replies. The last
  // three rows fail on the server setting itself: a blank host, a path in the host, and a port
  // above 65535. The name ending in .invalid is under a reserved domain that does not resolve.
  const struct {
    const char* what;
    std::string host;
    int port;
    int code;
  } cases[] = {
      {"closed port", "127.0.0.1", test::closed_port(), 7},
      {"unresolvable host", "servidor-inexistente.invalid", 25, 6},
      {"blank host", "   ", 25, 3},
      {"host with a path", "127.0.0.1/x", 25, 3},
      {"port out of range", "127.0.0.1", 70000, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Mail mail;
    mail.smtp_server = c.host;
    mail.smtp_port = c.port;
    const Outcome got = send(mail);
    expect_failure(got);
    EXPECT_EQ(got.code, c.code) << got.text;
  }
}

// True when this process may listen on the port (a privileged one needs root, and none may be in use).
bool port_free(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  // Lets the bind succeed while old connections of an earlier server on this port are still timing
  // out.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  // Binding is enough to find out, without listening. If no socket could be opened, bind fails on
  // the bad descriptor and the port counts as not free.
  const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  // Gives the port back, so that the test server can take it next.
  close(fd);
  return free;
}

TEST_F(MailSenderTest, DefaultPortAndImplicitTlsPort) {
  static const struct {
    const char* what;
    int server_port;
    SmtpTls tls;
    int smtp_port;  // as the caller passes it
  } cases[] = {
      {"port 0 keeps the default port 25", 25, SmtpTls::none, 0},
      {"port 465 is TLS from the start", 465, SmtpTls::implicit, 465},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Skipping leaves the whole test, so when port 25 cannot be had the row for 465 is not tried
    // either.
    if (!port_free(c.server_port)) {
      GTEST_SKIP() << "cannot listen on 127.0.0.1:" << c.server_port << " here (not root, or in use)";
    }
    SmtpServer server({.port = c.server_port, .tls = c.tls});
    // The TLS row needs the CA file of the test server for its certificate to be accepted.
    settings().ca_file = server.ca_file();
    // Not made with to_server, because the port must stay as the row gives it, 0 included.
    Mail mail;
    mail.smtp_port = c.smtp_port;
    const Outcome got = send(mail);
    ASSERT_EQ(got.code, 0) << got.text;
    EXPECT_EQ(server.wait_for_messages(1).back().tls, c.tls == SmtpTls::implicit);
  }
}

TEST_F(MailSenderTest, SilentServerEndsByTheMessageTime) {
  SmtpServer server({.hang = true});
  // Two seconds for the whole message keep the test short: the server never answers, so only this
  // limit ends the mail.
  settings().message_seconds = 2;
  const Outcome got = send(to_server(server));
  expect_failure(got);
  EXPECT_EQ(got.code, 28) << got.text;
}

TEST_F(MailSenderTest, StartTlsAndCertificates) {
  SmtpServer tls_server({.auth = "biblioteca:s3gredo", .tls = SmtpTls::starttls});
  SmtpServer plain_server({.auth = "biblioteca:s3gredo"});
  const std::string ca = tls_server.ca_file();
  using smtp::Tls;
  // Without a CA file the certificate cannot be verified, and the mail then fails instead of going
  // on unencrypted. WhenOffered sends in the clear only where the server has no STARTTLS, Required
  // never does, and Never does so even where it is offered.
  const struct {
    const char* what;
    Tls tls;
    std::string ca_file;
    bool plain;  // against the server without STARTTLS
    bool delivered;
    bool encrypted;
  } cases[] = {
      {"offered, CA file given", Tls::WhenOffered, ca, false, true, true},
      {"offered, required, CA file given", Tls::Required, ca, false, true, true},
      {"offered, no CA file", Tls::WhenOffered, "", false, false, false},
      {"offered, never used", Tls::Never, "", false, true, false},
      {"required, not offered", Tls::Required, ca, true, false, false},
      {"tried, not offered", Tls::WhenOffered, ca, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SmtpServer& server = c.plain ? plain_server : tls_server;
    settings().tls = c.tls;
    // The second call finds the run already dropped and just gives access to the same settings.
    settings().ca_file = c.ca_file;
    Mail mail = to_server(server);
    mail.authenticate = true;
    const size_t before = server.messages().size();
    const size_t sessions_before = server.sessions().size();
    const Outcome got = send(mail);
    if (!c.delivered) {
      expect_failure(got);
      EXPECT_EQ(server.messages().size(), before);
      // The failed mail did connect, so its session is the newest one, and in that one the log in
      // must not have begun.
      const auto sessions = server.wait_for_sessions(sessions_before + 1);
      EXPECT_FALSE(has_command(sessions.back(), "AUTH")) << "the password went out";
      continue;
    }
    ASSERT_EQ(got.code, 0) << got.text;
    const test::SmtpMessage m = server.wait_for_messages(before + 1).back();
    EXPECT_EQ(m.tls, c.encrypted);
    EXPECT_EQ(m.auth_user, "biblioteca");
  }
}

TEST_F(MailSenderTest, AttachmentsInListOrderBlankOnesSkipped) {
  SmtpServer server;
  Mail mail = to_server(server);
  // The first path has blanks around it, which must be trimmed, and the second entry is only
  // blanks. The length 10 keeps the NUL and the FF byte in the content.
  mail.attachments = {"  " + file("multa.pdf", std::string("%PDF-1.4\0\xff", 10)) + "  ", "   ",
                      file("relatório.txt", "linha 1\r\nlinha 2\r\n"), file("ultimo.bin", "fim")};
  ASSERT_EQ(send(mail).code, 0);
  const test::SmtpMessage m = server.wait_for_messages(1).back();
  ASSERT_EQ(m.attachments.size(), 3u);
  EXPECT_EQ(m.attachments[0].filename, "multa.pdf");
  EXPECT_EQ(m.attachments[0].bytes, std::string("%PDF-1.4\0\xff", 10));
  EXPECT_EQ(m.attachments[1].filename, "relatório.txt");
  EXPECT_EQ(m.attachments[1].bytes, "linha 1\r\nlinha 2\r\n");
  EXPECT_EQ(m.attachments[2].filename, "ultimo.bin");
  // No CR LF at the end here, unlike in a mail without attachments: in a multipart message the
  // last line break belongs to the boundary line.
  EXPECT_EQ(m.body, "Prezada leitora,\r\nDevolva o livro.");

  // Index 2 is relatório.txt, as the blank entry counts in this list. One missing file fails the
  // whole mail, which is not sent without it: the server still has just the first message.
  mail.attachments[2] = "/nao/existe/aviso.pdf";
  const Outcome got = send(mail);
  expect_failure(got);
  EXPECT_EQ(got.code, 26);
  EXPECT_EQ(server.messages().size(), 1u);
}

TEST_F(MailSenderTest, UnusableAddressesSendNothing) {
  // One bad address refuses the whole mail, even when the others are good. An empty piece in front
  // or in the middle is bad too, while the trailing ";" in RecipientsAndHeaders is not. The CR LF
  // row would otherwise put a command of its own into the SMTP session.
  static const struct {
    const char* what;
    const char* to_list;
    const char* cc_list;
    const char* sender;
  } cases[] = {
      {"blank in an address", "ana souza@example.com", "", "biblioteca@example.com"},
      {"CR LF in an address", "ana@example.com\r\nRCPT TO:<x@example.com>", "", "biblioteca@example.com"},
      {"LF in a copy", "ana@example.com", "c\n@example.com", "biblioteca@example.com"},
      {"angle brackets", "<ana@example.com>", "", "biblioteca@example.com"},
      {"no @", "ana.example.com", "", "biblioteca@example.com"},
      {"empty piece", "ana@example.com;;beto@example.com", "", "biblioteca@example.com"},
      {"leading separator", ";ana@example.com", "", "biblioteca@example.com"},
      {"no recipient", "   ", "", "biblioteca@example.com"},
      {"bad sender", "ana@example.com", "", "biblioteca"},
  };
  SmtpServer server;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Mail mail = to_server(server);
    mail.to_list = c.to_list;
    mail.cc_list = c.cc_list;
    mail.sender_address = c.sender;
    const Outcome got = send(mail);
    expect_failure(got);
    EXPECT_EQ(got.code, 553);
    // The start of the word Endereço, up to its first letter outside ASCII.
    EXPECT_NE(got.text.find("Endere"), std::string::npos) << got.text;
  }
  EXPECT_TRUE(server.messages().empty());
  // No session at all: the addresses are checked before any connection is made.
  EXPECT_TRUE(server.sessions().empty());
}

TEST_F(MailSenderTest, MoreThanAHundredAddressesSendToTheFirstHundred) {
  SmtpServer server;
  Mail mail = to_server(server);
  mail.to_list.clear();
  // One address over the limit. The mail still counts as sent, with code 0, and address 101 is
  // left out.
  for (int k = 1; k <= 101; ++k) mail.to_list += (k > 1 ? ";" : "") + std::to_string(k) + "@example.com";
  ASSERT_EQ(send(mail).code, 0);
  const test::SmtpMessage m = server.wait_for_messages(1).back();
  ASSERT_EQ(m.rcpt_to.size(), 100u);
  EXPECT_EQ(m.rcpt_to.back(), "100@example.com");
}

// Mails that fail without a reply of the server, in a row, make the run give up on it: the later mails
// fail at once with the last failure and a note, and the server is not asked again. A mail that goes, or
// a reply of the server, ends the series; a mail refused before any connection neither counts nor ends it.
TEST_F(MailSenderTest, GivesUpOnTheServerAfterTransportFailuresInARow) {
  SmtpServer good;
  SmtpServer refusing({.error_at = SmtpStep::mail, .error_code = 550, .error_text = "5.7.1 Recusado"});
  const int down = test::closed_port();
  const std::string note = " (não enviado: servidor de e-mail indisponível)";
  enum Target { Down, Good, Refusing, BadAddress };
  const struct {
    const char* what;
    int give_up_after;
    // The three lists run side by side: mail k is expected to end with codes[k] and noted[k].
    std::vector<Target> mails;
    std::vector<int> codes;
    std::vector<bool> noted;  // the note on the error text: not contacted
  } cases[] = {
      {"two in a row, then given up", 2, {Down, Down, Down, Good}, {7, 7, 7, 7}, {false, false, true, true}},
      {"a mail that goes ends the series",
       2,
       {Down, Good, Down, Down, Good},
       {7, 0, 7, 7, 7},
       {false, false, false, false, true}},
      {"a reply of the server ends the series",
       2,
       {Down, Refusing, Down, Good},
       {7, 550, 7, 0},
       {false, false, false, false}},
      {"a refused address neither counts nor ends it",
       2,
       {Down, BadAddress, Down, Good},
       {7, 553, 7, 7},
       {false, false, false, true}},
      {"0 never gives up",
       0,
       {Down, Down, Down, Down, Down, Down, Good},
       {7, 7, 7, 7, 7, 7, 0},
       {false, false, false, false, false, false, false}},
      {"five by default",
       MailSettings{}.give_up_after,
       {Down, Down, Down, Down, Down, Good},
       {7, 7, 7, 7, 7, 7},
       {false, false, false, false, false, true}},
  };
  // In the second case with a limit of 2, the first failure counts 1, the delivered mail sets it
  // back to 0, and the next two reach 2. The last mail is then not tried and repeats code 7,
  // although its own server is up: the run gives up as a whole, not for one port.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Also drops the run, so every case starts with no failures counted.
    settings().give_up_after = c.give_up_after;
    // The good server is shared by all cases, so deliveries are counted from what it already
    // holds.
    const size_t delivered = good.messages().size();
    size_t expected_delivered = delivered;
    for (size_t k = 0; k < c.mails.size(); ++k) {
      SCOPED_TRACE("mail " + std::to_string(k + 1));
      Mail mail;
      // BadAddress gets the closed port too, but its code 553 shows that the address was refused
      // before any connection.
      mail.smtp_port = c.mails[k] == Good ? good.port() : c.mails[k] == Refusing ? refusing.port() : down;
      if (c.mails[k] == BadAddress) mail.to_list = "sem arroba";
      const Outcome got = send(mail);
      EXPECT_EQ(got.code, c.codes[k]) << got.text;
      // Tests whether the text ends in the note. The size check keeps the subtraction from
      // wrapping below zero and asks for some error text in front of the note.
      const bool noted = got.text.size() > note.size() &&
                         got.text.compare(got.text.size() - note.size(), note.size(), note) == 0;
      EXPECT_EQ(noted, c.noted[k]) << got.text;
      // A mail to the good server that the run gave up on must not arrive, so it is not expected.
      if (c.mails[k] == Good && got.code == 0) ++expected_delivered;
    }
    EXPECT_EQ(good.wait_for_messages(expected_delivered).size(), expected_delivered);
  }
}

// A log in refused here because the server offers no STARTTLS is given up on like a transport failure,
// but the note of the mails not offered says what the server lacks: it did answer.
TEST_F(MailSenderTest, GivingUpOnAServerWithoutStartTlsSaysSo) {
  SmtpServer plain;
  settings().tls = smtp::Tls::Required;
  settings().give_up_after = 2;
  const std::string note = " (não enviado: o servidor de e-mail não oferece STARTTLS)";
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE("mail " + std::to_string(k + 1));
    Mail mail;
    mail.smtp_port = plain.port();
    const Outcome got = send(mail);
    EXPECT_EQ(got.code, 64) << got.text;
    const bool noted = got.text.size() > note.size() &&
                       got.text.compare(got.text.size() - note.size(), note.size(), note) == 0;
    // With a limit of 2, the first two mails ask the server and only the third carries the note;
    // all three have the same code.
    EXPECT_EQ(noted, k == 2) << got.text;
    EXPECT_EQ(got.text.find("indisponível"), std::string::npos) << got.text;
  }
  // Three mails but two sessions: the third never connected.
  EXPECT_EQ(plain.wait_for_sessions(2).size(), 2u);
  EXPECT_TRUE(plain.messages().empty());
}

}  // namespace
}  // namespace tenvo
