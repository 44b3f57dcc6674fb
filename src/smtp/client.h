// One SMTP delivery's connection: libcurl connects, reads the greeting, says EHLO, starts TLS and
// authenticates (CURLOPT_CONNECT_ONLY), and the program's own mail transaction (transaction.h) then
// speaks MAIL, RCPT, DATA and QUIT on that connection. The only code besides the transaction that sees
// libcurl's easy interface; the sessions (sessions.h) run the log in on their multi handle.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

#include "smtp/server.h"

namespace tenvo::smtp {

class HandlePool;
class MailTransaction;

class Client {
 public:
  // REQUIRES: the pool outlives the client.
  Client(const ServerSettings& settings, HandlePool& handles);
  // Closes a connection still open and gives its handle back, or frees it when a socket is still open.
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sets the log in up for this message and hands back the transfer to run, or null when it could not be
  // set up (the outcome is then ended_delivery()).
  CURL* begin(const Submission& submission);
  // Takes libcurl's result of the log in: true when the mail transaction starts (transaction()), false
  // when the delivery ended there (ended_delivery()).
  bool logged_in(CURLcode result);
  // The mail transaction under way after logged_in(); null before.
  MailTransaction* transaction();
  // The delivery's outcome once its transaction is over (or its log in failed).
  const Delivery& end();
  // The outcome of a delivery that ended before or at its log in.
  const Delivery& ended_delivery() const;

 private:
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

}  // namespace tenvo::smtp
