// The SMTP fixture, driven by libcurl directly: what it stores of an accepted message, and how each of
// its misbehaviours looks to a client.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "support/smtp_server.h"

namespace tenvo::test {
namespace {

// The outcome of one delivery. `reply` stays 0 when the server never answered, which the cases
// with a dropped or silent connection rely on.
struct Sent {
  CURLcode code = CURLE_OK;
  long reply = 0;  // last SMTP reply code
  std::string error;
};

// What one delivery needs. The defaults describe a plain, unauthenticated message to one
// recipient, so a test names only what it changes, but `url` has to be set. An empty `user` or
// `ca_file` leaves the matching libcurl option untouched.
struct Delivery {
  std::string url{};  // smtp://host:port or smtps://...
  std::string user{}, password{};
  std::vector<std::string> rcpt = {"leitor@example.org"};
  std::string ca_file{};
  bool require_tls = false;
  long timeout_seconds = 30;
};

// Covers what the fixture has to decode: encoded words in two headers, a quoted-printable text
// part and a base64 attachment. The text line that starts with a dot has to be dot-stuffed on the
// wire.
const char kMessage[] =
    "From: Biblioteca <biblioteca@example.org>\r\n"
    "To: =?UTF-8?Q?Jos=C3=A9_Leitor?= <leitor@example.org>\r\n"
    "Subject: =?UTF-8?Q?Aviso_de_atraso_=E2=80=93_S=C3=A3o_Paulo?=\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
    "\r\n"
    "--b1\r\n"
    "Content-Type: text/plain; charset=UTF-8\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "Prezado leitor,\r\n"
    ".Devolu=C3=A7=C3=A3o pendente.\r\n"
    "--b1\r\n"
    "Content-Type: application/octet-stream\r\n"
    "Content-Disposition: attachment; filename=\"lista.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "AAEC/w==\r\n"
    "--b1--\r\n";

// Upload callback for libcurl. `state` is the unread rest of the message; each call copies what
// fits and moves the view forward. Once the view is empty it returns 0, which tells libcurl that
// the upload is complete.
size_t read_message(char* buffer, size_t size, size_t count, void* state) {
  auto* left = static_cast<std::string_view*>(state);
  size_t n = std::min(left->size(), size * count);
  left->copy(buffer, n);
  left->remove_prefix(n);
  return n;
}

// Runs one SMTP transfer and blocks until it succeeds, fails or times out. It reports failures in
// the result instead of asserting, so tests can expect them and can call it from another thread.
Sent deliver(const Delivery& s) {
  Sent sent;
  CURL* curl = curl_easy_init();
  char error[CURL_ERROR_SIZE] = "";
  // The view ends before the array's terminating zero, so that byte is not sent. It must live
  // until the transfer ends, since the read callback gets its address.
  std::string_view left = kMessage;
  curl_slist* rcpt = nullptr;
  // curl_slist_append copies the string, so passing a temporary is fine.
  for (const std::string& r : s.rcpt) rcpt = curl_slist_append(rcpt, ("<" + r + ">").c_str());
  curl_easy_setopt(curl, CURLOPT_URL, s.url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  if (!s.user.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, s.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, s.password.c_str());
  }
  if (!s.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, s.ca_file.c_str());
  // With CURLUSESSL_ALL the transfer fails when the server offers no STARTTLS, instead of going on
  // unencrypted.
  if (s.require_tls) curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, "<biblioteca@example.org>");
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_message);
  curl_easy_setopt(curl, CURLOPT_READDATA, &left);
  // Upload mode makes libcurl send a mail, taking its text from the read callback.
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  // Limits the whole transfer, not one reply. The field is a long because libcurl reads this
  // option as a long from its variable arguments.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, s.timeout_seconds);
  sent.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &sent.reply);
  // libcurl does not fill the buffer for every error, hence the fallback to the general text.
  // Either is copied into the string before the local buffer goes away.
  sent.error = error[0] ? error : curl_easy_strerror(sent.code);
  // libcurl does not copy the recipient list, so it can be freed only after the transfer.
  curl_slist_free_all(rcpt);
  curl_easy_cleanup(curl);
  return sent;
}

std::string plain_url(const SmtpServer& server) {
  return "smtp://127.0.0.1:" + std::to_string(server.port());
}

TEST(SmtpFixtureTest, StoresMessageSentWithAuth) {
  SmtpServer server({.auth = "avisos:s3nha"});
  Sent sent = deliver({.url = plain_url(server),
                       .user = "avisos",
                       .password = "s3nha",
                       .rcpt = {"leitor@example.org", "copia@example.org"}});
  ASSERT_EQ(sent.code, CURLE_OK) << sent.error;

  // Complete once the client has its reply: no waiting needed.
  std::vector<SmtpMessage> messages = server.messages();
  ASSERT_EQ(messages.size(), 1u);
  const SmtpMessage& m = messages[0];
  EXPECT_EQ(m.mail_from, "biblioteca@example.org");
  EXPECT_EQ(m.rcpt_to, (std::vector<std::string>{"leitor@example.org", "copia@example.org"}));
  EXPECT_EQ(m.auth_user, "avisos");
  EXPECT_FALSE(m.tls);
  EXPECT_EQ(m.header("subject"), "Aviso de atraso – São Paulo");
  EXPECT_EQ(m.raw_header("Subject"), "=?UTF-8?Q?Aviso_de_atraso_=E2=80=93_S=C3=A3o_Paulo?=");
  EXPECT_EQ(m.header("To"), "José Leitor <leitor@example.org>");
  EXPECT_EQ(m.header_count("To"), 1u);
  EXPECT_FALSE(m.has_header("Cc"));
  // The leading dot has survived the transfer once, not doubled. The line break before the
  // boundary belongs to the boundary, so the body does not end with one.
  EXPECT_EQ(m.body, "Prezado leitor,\r\n.Devolução pendente.");
  ASSERT_EQ(m.attachments.size(), 1u);
  EXPECT_EQ(m.attachments[0].filename, "lista.bin");
  EXPECT_EQ(m.attachments[0].content_type, "application/octet-stream");
  // The length is given because the first byte is zero and would otherwise end the string at once.
  EXPECT_EQ(m.attachments[0].bytes, std::string("\x00\x01\x02\xff", 4));
  // The .eml is the message as the client meant it: dot-stuffing undone, transfer encoding kept.
  EXPECT_NE(m.raw.find("\r\n.Devolu=C3=A7=C3=A3o pendente.\r\n--b1"), std::string::npos) << m.raw;

  // Unlike the message, the session is not complete when the client has its reply to the data:
  // QUIT comes after that, so the test waits for the session.
  std::vector<SmtpSession> sessions = server.wait_for_sessions(1);
  ASSERT_EQ(sessions.size(), 1u);
  const std::vector<std::string>& commands = sessions[0].commands;
  // Guards the fixed indexes below. With two recipients the usual sequence is EHLO, AUTH, MAIL,
  // RCPT twice, DATA and QUIT.
  ASSERT_GE(commands.size(), 6u);
  EXPECT_EQ(commands[0].rfind("EHLO ", 0), 0u);
  // The exact comparison shows that the log keeps the mechanism and drops any credentials after
  // it. The loop at the end looks for the plain password in every command.
  EXPECT_EQ(commands[1], "AUTH PLAIN");
  // Only the start is compared, because a client may add parameters such as SIZE after the
  // address.
  EXPECT_EQ(commands[2].rfind("MAIL FROM:<biblioteca@example.org>", 0), 0u);
  EXPECT_EQ(commands[3], "RCPT TO:<leitor@example.org>");
  EXPECT_EQ(commands.back(), "QUIT");
  for (const std::string& c : commands) EXPECT_EQ(c.find("s3nha"), std::string::npos) << c;
}

// Both ways into TLS must give the same result: an upgrade inside a plain connection and TLS from
// the first byte. The client checks the certificate against the server's own CA file.
TEST(SmtpFixtureTest, TlsModesCarryTheMessage) {
  static const struct {
    const char* name;
    SmtpTls tls;
    const char* scheme_host;  // the certificate names both localhost and 127.0.0.1
  } cases[] = {
      {"required STARTTLS", SmtpTls::require_starttls, "smtp://localhost"},
      {"implicit TLS", SmtpTls::implicit, "smtps://127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SmtpServer server({.auth = "avisos:s3nha", .tls = c.tls});
    std::string url = std::string(c.scheme_host) + ":" + std::to_string(server.port());
    Sent sent = deliver({.url = url,
                         .user = "avisos",
                         .password = "s3nha",
                         .ca_file = server.ca_file(),
                         .require_tls = true});
    ASSERT_EQ(sent.code, CURLE_OK) << sent.error;
    std::vector<SmtpMessage> messages = server.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].tls);
    EXPECT_EQ(messages[0].auth_user, "avisos");
  }
}

// Each row pairs one server fault with what the client must see, and no row may leave a stored
// message. "dropped at RCPT" expects 250 because the last reply received is the one to MAIL. The
// rejected recipient is written in different case from the default address, so matching must
// ignore case.
TEST(SmtpFixtureTest, MisbehavioursReachTheClient) {
  static const struct {
    const char* name;
    SmtpServerOptions options;
    Delivery send;  // url filled in per server
    long reply;     // expected last reply code; 0: none
    CURLcode code;  // expected libcurl result; CURLE_OK here: any failure
  } cases[] = {
      {"wrong password",
       {.auth = "avisos:s3nha"},
       {.user = "avisos", .password = "errada"},
       535,
       CURLE_LOGIN_DENIED},
      {"no AUTH where required", {.auth = "avisos:s3nha"}, {}, 530, CURLE_OK},
      {"rejected recipient", {.reject_rcpt = {"Leitor@Example.org"}}, {}, 550, CURLE_OK},
      {"error at MAIL",
       {.error_at = SmtpStep::mail, .error_code = 452, .error_text = "4.3.1 Cheio"},
       {},
       452,
       CURLE_OK},
      {"error after DATA",
       {.error_at = SmtpStep::data, .error_code = 554, .error_text = "5.6.0 Recusada"},
       {},
       554,
       CURLE_OK},
      {"dropped at connect", {.drop_at = SmtpStep::connect}, {}, 0, CURLE_OK},
      {"dropped at RCPT", {.drop_at = SmtpStep::rcpt}, {}, 250, CURLE_OK},
      {"STARTTLS required, client plain", {.tls = SmtpTls::require_starttls}, {}, 530, CURLE_OK},
      {"silent server", {.hang = true}, {.timeout_seconds = 1}, 0, CURLE_OPERATION_TIMEDOUT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each row keeps one fault, and any stored message, out of the next.
    SmtpServer server(c.options);
    Delivery s = c.send;
    s.url = plain_url(server);
    Sent sent = deliver(s);
    // CURLE_OK in the table means "any failure", so success is ruled out here first and a specific
    // code is compared only where a row names one.
    EXPECT_NE(sent.code, CURLE_OK);
    if (c.code != CURLE_OK) {
      EXPECT_EQ(sent.code, c.code) << sent.error;
    }
    EXPECT_EQ(sent.reply, c.reply) << sent.error;
    EXPECT_TRUE(server.messages().empty());
  }
}

// The server's own clock stamps every command, so a late RCPT reply shows in the session: the client cannot
// send its next command before that reply.
TEST(SmtpFixtureTest, SlowRecipientGetsItsRcptReplyLateAndCommandsCarryTimes) {
  // The configured address differs in case from the one sent below, so the delay also depends on
  // matching without regard to case.
  SmtpServer server({.slow_rcpt = {{"Lento@Example.org", 1.0}}});
  const struct {
    const char* rcpt;
    bool slow;
  } cases[] = {{"lento@example.org", true}, {"leitor@example.org", false}};
  // The deliveries run one after the other, so session k belongs to cases[k] in the checks below.
  for (const auto& c : cases) {
    Sent sent = deliver({.url = plain_url(server), .rcpt = {c.rcpt}});
    ASSERT_EQ(sent.code, CURLE_OK) << sent.error;
  }
  std::vector<SmtpSession> sessions = server.wait_for_sessions(2);
  ASSERT_EQ(sessions.size(), 2u);
  for (size_t k = 0; k < sessions.size(); ++k) {
    const SmtpSession& s = sessions[k];
    SCOPED_TRACE(cases[k].rcpt);
    ASSERT_EQ(s.times.size(), s.commands.size());
    EXPECT_TRUE(std::is_sorted(s.times.begin(), s.times.end()));
    EXPECT_EQ(s.recipients(), std::vector<std::string>{cases[k].rcpt});
    ASSERT_GT(s.time_of("MAIL"), 0);
    // -1 stands for a command the session did not contain, which is why MAIL is first required to
    // have a time above 0.
    EXPECT_EQ(s.time_of("NOOP"), -1);
    if (cases[k].slow) {
      // RCPT is stamped before its delayed reply and DATA can follow only after it, so the gap
      // includes the full second. For the other recipient no upper limit is checked.
      EXPECT_GE(s.time_of("DATA") - s.time_of("RCPT"), 1.0);
    }
  }
  EXPECT_EQ(server.messages().size(), 2u);
}

// A gated recipient's delivery stops at RCPT until the test opens the gate, while other recipients' go
// through; the server says which connection waits there.
TEST(SmtpFixtureTest, GatedRecipientWaitsUntilTheGateOpens) {
  // The server is declared before the future. Should an assertion end the test early, the future's
  // destructor waits for its delivery first, while the server still exists.
  SmtpServer server({.gate_rcpt = {"espera@example.org"}});
  EXPECT_TRUE(server.at_gate().empty());
  // deliver blocks while the gate is shut, so it needs a thread of its own. Its default timeout of
  // 30 seconds also bounds how long the gate can stay shut here.
  auto gated = std::async(std::launch::async, [&] {
    return deliver({.url = plain_url(server), .rcpt = {"espera@example.org"}});
  });
  // Waiting here ensures that the first delivery is already held when the second starts; without
  // it the order would be left to chance.
  EXPECT_EQ(server.wait_at_gate(1), std::vector<std::string>{"espera@example.org"});

  Sent other = deliver({.url = plain_url(server), .rcpt = {"leitor@example.org"}});
  ASSERT_EQ(other.code, CURLE_OK) << other.error;
  std::vector<SmtpMessage> messages = server.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rcpt_to, std::vector<std::string>{"leitor@example.org"});

  server.open_gate();
  // Blocks until the held delivery has its final reply, so its message is stored when the list is
  // read again.
  Sent sent = gated.get();
  ASSERT_EQ(sent.code, CURLE_OK) << sent.error;
  messages = server.messages();
  ASSERT_EQ(messages.size(), 2u);
  // Messages are listed in the order they were accepted: the gated delivery connected first but
  // comes second.
  EXPECT_EQ(messages[1].rcpt_to, std::vector<std::string>{"espera@example.org"});

  // Once open, the gate holds nobody back, and it names only the connection that waited.
  Sent later = deliver({.url = plain_url(server), .rcpt = {"espera@example.org"}});
  ASSERT_EQ(later.code, CURLE_OK) << later.error;
  EXPECT_EQ(server.at_gate(), std::vector<std::string>{"espera@example.org"});
}

}  // namespace
}  // namespace tenvo::test
