// A real SMTP server for one test (tests/support/smtp_server.py on aiosmtpd, a process of its own on a
// free 127.0.0.1 port), with the behaviours the mail paths need: AUTH, STARTTLS or implicit TLS,
// refused recipients, error replies, dropped and silent connections, greylisting and a recipient limit
// per transaction, and RCPT replies held back (late by some seconds, or at a gate the test opens) for
// clients that keep several connections open. Stopped by the destructor.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tenvo::test {

// A step of the SMTP dialogue at which the server misbehaves; message: once the message's end is in.
enum class SmtpStep { none, connect, ehlo, auth, mail, rcpt, data, message };

// TLS on the server's port.
enum class SmtpTls {
  none,              // plain TCP, no STARTTLS offered
  starttls,          // STARTTLS offered, plain commands accepted too
  require_starttls,  // STARTTLS offered; other commands refused (530) until it is done
  implicit,          // TLS from the first byte (the port-465 way)
};

// A recipient whose RCPT reply comes late.
struct SlowRecipient {
  std::string address;  // compared without case
  double seconds = 0;
};

// How the server behaves. Default: plain TCP on a free port, no AUTH required, every message accepted.
struct SmtpServerOptions {
  // Fixed port; 0 picks a free one.
  int port = 0;
  // "user:password": AUTH required (530 before it), other credentials refused with 535. Empty: AUTH not
  // required, and any credentials a client offers are accepted.
  std::string auth{};
  // TLS mode; the certificate is signed by the CA in ca_file(), for localhost and 127.0.0.1, valid from
  // 2000 to 2099 (so a faked clock accepts it too).
  SmtpTls tls = SmtpTls::none;
  // Recipients answered "550 5.1.1 <address>: Recipient address rejected" (compared without case).
  std::vector<std::string> reject_rcpt{};
  // Step (mail, rcpt or data) answered with error_code and error_text instead of 250; data means the
  // reply after the message text, which is then not stored.
  SmtpStep error_at = SmtpStep::none;
  // Reply code for error_at.
  int error_code = 451;
  // Reply text for error_at.
  std::string error_text = "4.3.0 Temporary failure";
  // Step at which the server closes the connection without a reply (connect: before the greeting;
  // message: after the message's end, the message stored).
  SmtpStep drop_at = SmtpStep::none;
  // Accept connections and never send a byte (for client time-outs). Each connection is still written
  // down as a session (without commands) once it has closed.
  bool hang = false;
  // TLS 1.2 at most: the version whose sessions libcurl 7.88 resumes (it does not resume TLS 1.3 ones).
  bool tls12 = false;
  // Recipients whose RCPT reply is held back this many seconds (whatever the reply is).
  std::vector<SlowRecipient> slow_rcpt{};
  // Recipients (compared without case) whose RCPT reply waits until open_gate(); each connection that has
  // to wait is written down first, so wait_at_gate() sees it. Once the gate is open none waits.
  std::vector<std::string> gate_rcpt{};
  // PIPELINING offered in the EHLO reply (commands are read in order either way).
  bool pipelining = false;
  // error_at answered with the error only the first this many times it is reached (0: every time).
  int error_times = 0;
  // Each recipient's first RCPT (over the server's life) answered "451 4.7.1 <address>: Greylisted, try
  // again later"; later ones accepted.
  bool greylist = false;
  // Past this many recipients of one transaction, RCPT is answered "452 4.5.3 Too many recipients"
  // (0: no limit).
  int max_rcpt = 0;
};

// One attachment of a received message.
struct SmtpAttachment {
  // Its file name (Content-Disposition filename, decoded).
  std::string filename;
  // Its media type, e.g. "application/pdf".
  std::string content_type;
  // Its bytes after transfer decoding.
  std::string bytes;
};

// One message the server accepted.
struct SmtpMessage {
  // Envelope sender (MAIL FROM), without the angle brackets.
  std::string mail_from;
  // Envelope recipients (RCPT TO), in the order given.
  std::vector<std::string> rcpt_to;
  // Top-level headers in order, values decoded (encoded words, folding) by Python's email package.
  std::vector<std::pair<std::string, std::string>> headers;
  // The same headers with their values as received (encoded words, folding kept).
  std::vector<std::pair<std::string, std::string>> raw_headers;
  // The decoded text of the text/plain body, line ends as sent (CRLF).
  std::string body;
  // The attachments, in order.
  std::vector<SmtpAttachment> attachments;
  // User name of the AUTH that preceded the message; empty when there was none.
  std::string auth_user;
  // Whether the connection was encrypted (STARTTLS or implicit TLS).
  bool tls = false;
  // The whole message as received (the .eml).
  std::string raw;

  // Decoded value of the first header `name` (case-insensitive); empty when absent.
  std::string header(std::string_view name) const;
  // Raw value of the first header `name` (case-insensitive); empty when absent.
  std::string raw_header(std::string_view name) const;
  // Whether a header `name` is present.
  bool has_header(std::string_view name) const;
  // Number of headers named `name`.
  std::size_t header_count(std::string_view name) const;
};

// One finished client connection.
struct SmtpSession {
  // The commands the client sent, as "EHLO name", "STARTTLS", "AUTH PLAIN" (mechanism only, never the
  // credentials), "MAIL FROM:<a> ...", "RCPT TO:<b>", "DATA", "NOOP", "RSET", "QUIT".
  std::vector<std::string> commands;
  // User name of a successful AUTH, or empty.
  std::string auth_user;
  // Whether the connection was encrypted when it ended.
  bool tls = false;
  // Whether its TLS handshake resumed a session of an earlier connection.
  bool tls_resumed = false;
  // The server's clock (seconds since the epoch, as time.time() gives them) when each command arrived:
  // one per entry of commands, in the same order.
  std::vector<double> times{};

  // The arrival time of the first command that starts with `start` ("MAIL", "QUIT"); -1 when none did.
  double time_of(std::string_view start) const;
  // The recipients of its RCPT commands, in order, without the angle brackets.
  std::vector<std::string> recipients() const;
};

class SmtpServer {
 public:
  // Starts the server and returns once it listens; a server that cannot start throws (failing the test).
  explicit SmtpServer(SmtpServerOptions options = {});
  // Stops the server and removes its folder (kept, and named, when the test has failed).
  ~SmtpServer();
  SmtpServer(const SmtpServer&) = delete;
  SmtpServer& operator=(const SmtpServer&) = delete;

  // The port it listens on, at 127.0.0.1.
  int port() const { return port_; }
  // CA certificate (PEM) that signed the server's certificate; the file exists only with TLS.
  std::string ca_file() const { return dir_ + "/tls/ca.pem"; }
  // Folder with the stored messages (NNNN.eml, NNNN.json, NNNN.att-K) and sessions.
  std::string message_dir() const { return dir_ + "/messages"; }
  // Folder of the gate: waiting-NNNN per connection that waited there, and "open" once it is open.
  std::string gate_dir() const { return dir_ + "/gate"; }

  // The messages accepted so far, in order of arrival. Complete as soon as the client has its 250 reply.
  std::vector<SmtpMessage> messages() const;
  // Waits until at least n messages have arrived (at most timeout_seconds; then a test failure) and
  // returns them all.
  std::vector<SmtpMessage> wait_for_messages(std::size_t n, int timeout_seconds = 60) const;
  // The connections finished so far, in order. A connection is written down only after it has closed,
  // which may be just after the client has gone: use wait_for_sessions.
  std::vector<SmtpSession> sessions() const;
  // Waits until at least n connections have closed (bounded as wait_for_messages) and returns them.
  std::vector<SmtpSession> wait_for_sessions(std::size_t n, int timeout_seconds = 60) const;

  // The recipients of the connections that have waited at the gate (gate_rcpt) so far, in the order they
  // came, whether or not the gate has been opened since.
  std::vector<std::string> at_gate() const;
  // Waits until at least n connections have come to wait at the gate (bounded as wait_for_messages)
  // and returns at_gate().
  std::vector<std::string> wait_at_gate(std::size_t n, int timeout_seconds = 60) const;
  // Lets the connections waiting at the gate, and every later one, have their RCPT reply.
  void open_gate() const;

 private:
  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// The lines of a received letter body. SMTP carries a message as lines, so the last line arrives with
// a line end that the letter text itself does not have; that one is dropped.
std::vector<std::string> letter_lines(std::string body);

// The display name of a decoded address header ("Name" <a@b> or Name <a@b>): the address dropped, the
// quotes and backslash escapes of a quoted name undone. Only the first address is read.
std::string display_name(const std::string& decoded_address);

// A whole message (headers and body as sent) with what makes each message unique blanked out: the
// values of Date and Message-ID, and the MIME boundary. Two messages built from the same content are equal
// after this.
std::string without_message_stamp(std::string message);
// A loopback port on which nothing listens: bound for a moment, then released.
int closed_port();

// The messages of a run in the order of their letters. Concurrent sessions may deliver the letters of a
// step in another order; the steps follow each other (a run of messages with one subject is one step),
// and within a step the run log gives the order: step_values[i] holds the run-log values of the i-th
// step in key order, each naming its letter's address list at its end.
std::vector<SmtpMessage> in_letter_order(std::vector<SmtpMessage> messages,
                                         const std::vector<std::vector<std::string>>& step_values);

}  // namespace tenvo::test
