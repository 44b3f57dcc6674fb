// Inside the SMTP engine: the mail transaction of a delivery among several (MAIL FROM, RCPT TO,
// DATA, the message, QUIT), spoken by the program over a connection that libcurl opened and logged in
// (CURLOPT_CONNECT_ONLY) and moved on without ever waiting, so that many deliveries share one thread.
// libcurl's own mail transaction waits for the reply to the end of the message and to QUIT before it
// returns, which would hold up every other delivery for a round trip each time.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "smtp/server.h"

namespace tenvo::smtp {

class MailTransaction {
 public:
  // Sends the submission's form that suits the server (form_for): with the SMTPUTF8 parameter when it is
  // the UTF-8 one; fails without a command of the mail (only QUIT) when the server needs the ASCII form
  // and there is none (kNeedsSmtpUtf8Result).
  MailTransaction(CURL* connection, const ServerExtensions& extensions, const Submission& submission,
                  std::chrono::steady_clock::time_point deadline);

  // Sends and reads what it can now; true once the transaction is over (QUIT answered, the connection
  // gone or the time over).
  bool advance();
  // The socket to wait on, and whether for writing as well as reading.
  curl_socket_t socket() const { return socket_; }
  bool wants_to_write() const { return sent_ < outbox_.size(); }
  // Milliseconds until the deadline (at least 0).
  long long ms_left() const;
  // The outcome of the mail: 0, the server's error reply, or libcurl's number for a failed connection;
  // with the recipients delivered to, and where a failure stopped (server.h).
  const StepResult& outcome() const { return outcome_; }

 private:
  // The replies still due, in the order the commands went.
  enum class Step { Mail, Recipient, Data, Message, Quit };

  void queue(const std::string& bytes);
  bool write_out();  // false when the connection failed
  bool read_in();    // false when the connection failed or closed
  // A whole reply at the front of what was read: its code and last line, taken off.
  bool take_reply(int& code, std::string& last_line);
  void on_reply(int code, const std::string& last_line);
  void fail(int code, const std::string& text, bool from_server);
  void start_quit();
  // MAIL FROM for the recipients_ (with PIPELINING their RCPT and DATA as well).
  void begin_envelope();
  void send_recipient_or_data();
  void on_recipient_reply(int code, const std::string& reply);
  // After the last RCPT reply: whether the server refused every recipient of the mail.
  void note_refusals();
  bool message_due() const;

  CURL* connection_;
  curl_socket_t socket_ = CURL_SOCKET_BAD;
  std::string mail_command_;             // MAIL FROM with its parameters, for each transaction
  std::vector<std::string> recipients_;  // of the current transaction
  std::string data_;                     // the message as it goes after DATA, dot-stuffed, with its end
  std::chrono::steady_clock::time_point deadline_;
  bool pipelining_ = false;
  std::deque<Step> due_;
  bool over_ = false;
  bool quit_sent_ = false;
  size_t recipient_ = 0;               // the next RCPT to send, without PIPELINING
  size_t answered_ = 0;                // RCPT replies taken in the current transaction
  bool mail_taken_ = false;            // the current MAIL FROM had a 2xx
  std::vector<std::string> accepted_;  // recipients with a 2xx in the current transaction
  std::vector<std::string> deferred_;  // recipients with a 4xx, for a further transaction
  StepResult deferred_reply_;          // the first 4xx among them
  size_t refused_ = 0;                 // recipients with a 5xx in the current transaction
  size_t data_end_ = 0;                // in outbox_, the end of the message's data while it is unsent
  bool data_end_sent_ = false;         // the message's end went to the server
  std::string outbox_;
  size_t sent_ = 0;
  std::string inbox_;
  StepResult outcome_;
  bool outcome_known_ = false;
};

}  // namespace tenvo::smtp
