// Inside the mail subsystem: the steps of one mail that the one-at-a-time sender (mail_sender.h) and the
// concurrent sessions (outgoing_mail.h) share, and the installation's settings of both.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "mail/mail_sender.h"
#include "platform/smtp_client.h"

namespace tenvo {

// A mail made ready for the server: where it goes and its bytes, or why it cannot go at all.
struct PreparedMail {
  PreparedMail() = default;
  PreparedMail(const PreparedMail&) = default;
  PreparedMail& operator=(const PreparedMail&) = default;
  ~PreparedMail();  // wipes the copy of the password

  smtp::ServerSettings server;
  std::string sender;
  std::vector<std::string> recipients;
  std::string message;
  int refused_code = 0;  // refused before any connection (unusable address, unreadable attachment)
  std::string refusal;
};

// Checks the addresses and attachments and builds the message, with the installation's mail settings.
PreparedMail prepare_mail(const MailMessage& mail, const SmtpAccount& account);

// The outcome of a mail that does not go to the server: refused before any connection, written to the
// dry run's folder (before_mail first), or not offered because the run gave up on the server. False
// when the mail is for the server.
bool mail_without_server(const PreparedMail& prepared, const std::function<void()>& before_mail,
                         MailResult& result);

// What the caller is told of a delivery; the outcome also counts towards giving up on the server. Called
// for the mails in the order the caller handed them over.
MailResult delivery_result(const smtp::Delivery& delivery);

// Whether a mail of the process had a reply of the server and none failed without one since.
bool server_answering();

// "SMTP-SESSOES": the most sessions open at once (default 4, at least 1). "SMTP-POR-MINUTO": the most
// messages begun in any 60 seconds (0: no cap).
int smtp_sessions_setting();
int mails_per_minute_setting();

}  // namespace tenvo
