// The SMTP engine's vocabulary: where and how a mail goes to its server, what the server said of itself
// in its EHLO reply, and the outcome of a step. Plain values; nothing of libcurl.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tenvo::smtp {

// When the connection is encrypted with STARTTLS (port 465 always uses implicit TLS instead).
// WhenOffered logs in without it only to a server on the loopback interface (127.0.0.0/8, ::1): elsewhere
// a log in needs STARTTLS, and without it fails before AUTH with code 64. Never logs in in clear wherever
// the server is.
enum class Tls { Never, WhenOffered, Required };

// Where and how to connect. Default: libcurl's SMTP port, no authentication, STARTTLS when offered.
struct ServerSettings {
  std::string host;
  int port = 0;  // 0 keeps libcurl's default port
  bool authenticate = false;
  std::string user;
  std::string password;  // handed to libcurl only; never part of a description
  Tls tls = Tls::WhenOffered;
  std::string ca_file;  // CA bundle for the certificate check; empty: the system's CA bundle
  int connect_timeout_seconds = 30;
  // For log in, send and QUIT together: once it is over, the connection is closed without waiting.
  int message_timeout_seconds = 120;
};

// What the log in learnt of the server: the EHLO extensions the mail transaction uses.
struct ServerExtensions {
  bool size = false;        // SIZE: the message's size goes with MAIL FROM
  bool smtputf8 = false;    // SMTPUTF8: addresses outside ASCII may go as they are
  bool pipelining = false;  // PIPELINING: commands may go without waiting for each reply
};

// One form of a message: its envelope and the bytes that go after DATA.
struct MailForm {
  std::string sender;
  std::vector<std::string> recipients;
  std::string message;
};

// A message in the forms a server may need, built before the server is known; the mail transaction
// picks one by the server's EHLO. `ascii` has every domain as its A-labels and goes to any server;
// `utf8` keeps the addresses as written and is built only when one of them is outside ASCII, for a
// server that offers SMTPUTF8 (the MAIL command then says SMTPUTF8).
struct Submission {
  MailForm ascii;
  std::optional<MailForm> utf8{};
  // Why no ASCII form exists (a local part outside ASCII, which has no A-label), in a sentence for the
  // run log; empty when it does. A server without SMTPUTF8 is then offered no command of the mail.
  std::string ascii_refusal{};

  // The form that goes to a server of these extensions: the UTF-8 one where it is built and the server
  // offers SMTPUTF8, the ASCII one otherwise.
  const MailForm& form_for(bool smtputf8) const { return smtputf8 && utf8 ? *utf8 : ascii; }
  // The form a copy of the mail keeps (a dry run's folder): the ASCII one, or the UTF-8 one when there is
  // no ASCII one.
  const MailForm& kept_form() const { return ascii_refusal.empty() ? ascii : *utf8; }
};

// Outcome code of a mail whose addresses need SMTPUTF8 (a local part outside ASCII) for a server that
// does not offer it: failed before MAIL FROM. SMTP's reply for a parameter that is not implemented,
// the reply such a server would give to the SMTPUTF8 parameter.
inline constexpr int kNeedsSmtpUtf8Result = 555;

// The outcome of a step: code 0 for success; otherwise the SMTP reply code when the server answered
// with an error (535, 550, ...), else libcurl's error number (6, 7, 28, 60, ...). The description is
// libcurl's error message (or its text for the code), never empty.
struct StepResult {
  int code = 0;
  std::string description;
  // True when the code is the server's own reply; false for success and for libcurl's numbers (the
  // server could not be reached, did not answer in time, or the connection or TLS failed).
  bool from_server = false;
  // Of a failed log in: the server refused the credentials themselves (its error reply to AUTH).
  bool login_refused = false;
  // Of a failed send: the connection was lost, or the time ran out, after the message's end went and
  // before its reply, so the server may have taken it.
  bool maybe_delivered = false;
  // Of a failed send: the server refused every recipient at RCPT with a 5xx.
  bool recipients_refused = false;
  // Of a send: the recipients whose copy the server took. When the server takes some recipients only
  // per transaction ("452 too many recipients"), the rest go in further transactions; a send that failed
  // in a later one has delivered to these.
  std::vector<std::string> delivered{};
};

// The outcomes of one delivery's log in and send; the send's is empty (code 0) when the log in failed,
// as nothing was sent then.
struct Delivery {
  StepResult login;
  StepResult send;
};

}  // namespace tenvo::smtp
