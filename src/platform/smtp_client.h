// The SMTP client adapter: the only code that sees libcurl. One client is one connection to one server:
// log in (connect, greeting, EHLO, STARTTLS, AUTH), send one message over that connection and log out
// (QUIT); or log in and send one message in a single exchange.
// Every step reports a plain code and description; nothing of libcurl leaves this module.
#pragma once

#include <functional>
#include <memory>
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
  // For log in, send and log out together: once it is over, the connection is closed without waiting.
  int message_timeout_seconds = 120;
};

// The outcome of a step: code 0 for success; otherwise the SMTP reply code when the server answered
// with an error (535, 550, ...), else libcurl's error number (6, 7, 28, 60, ...). The description is
// libcurl's error message (or its text for the code), never empty.
struct StepResult {
  int code = 0;
  std::string description;
  // True when the code is the server's own reply; false for success and for libcurl's numbers (the
  // server could not be reached, did not answer in time, or the connection or TLS failed).
  bool from_server = false;
};

// The outcomes of a log in and a send made in one exchange; the send's is empty (code 0) when the log
// in failed, as nothing was sent then.
struct Delivery {
  StepResult login;
  StepResult send;
};

// One SMTP session. Not copyable; the destructor logs out when still logged in.
class Client {
 public:
  explicit Client(const ServerSettings& settings);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Connects and logs in; a failed log in leaves nothing open.
  StepResult log_in();
  // Sends one message (the bytes after DATA, CRLF line ends) over the logged-in connection, then logs out.
  StepResult send(const std::string& sender, const std::vector<std::string>& recipients,
                  const std::string& message);
  // Logs in and sends one message in a single exchange, without the separate log-in step: a failure
  // before the mail transaction (connect, greeting, EHLO, STARTTLS, AUTH) is the log in's, and then
  // nothing was sent; otherwise the send's outcome follows, and the client has logged out. before_mail,
  // when given, runs once the log in is done and before the server is offered the message.
  Delivery deliver(const std::string& sender, const std::vector<std::string>& recipients,
                   const std::string& message, const std::function<void()>& before_mail = {});
  // deliver() in halves, for several clients at once on one thread (smtp_sessions.h): begin_delivery
  // sets the exchange up and hands back the transfer to run, or null when it could not be set up (its
  // outcome is then ended_delivery()); end_delivery takes libcurl's result of the transfer.
  void* begin_delivery(const std::string& sender, const std::vector<std::string>& recipients,
                       const std::string& message, std::function<void()> before_mail,
                       bool own_transaction = false);
  Delivery end_delivery(int result);
  const Delivery& ended_delivery() const;
  // With own_transaction, libcurl's transfer only connects and logs in, and the mail transaction is the
  // program's, moved on without waiting (smtp_transaction.h): logged_in_for_mail takes libcurl's result
  // and says whether the transaction goes on (else the delivery ended: ended_delivery()); advance_mail
  // moves it on and says whether it is over; end_mail gives the delivery's outcome. What to wait for
  // meanwhile: the socket, for writing too or not, within the milliseconds left.
  bool logged_in_for_mail(int result);
  bool advance_mail();
  int mail_socket() const;
  bool mail_wants_to_write() const;
  long long mail_ms_left() const;
  Delivery end_mail();
  // Says QUIT and closes the connection; does nothing when not logged in.
  void log_out();
  // The description of the last step (libcurl's text for success after a successful step).
  const std::string& description() const;

 private:
  struct Session;
  std::unique_ptr<Session> session_;
};

}  // namespace tenvo::smtp
