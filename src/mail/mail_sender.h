// The mail sender: one complete SMTP transaction per call (log in, send one message, log out), with
// the result code and error text of the first step that failed.
// Suite procedures carried here: PGSP039 send_mail.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "settings/parameter_lookups.h"

namespace tenvo {

// Mail result of a dry run's mail whose file could not be written: libcurl's number for a write error.
inline constexpr int kUnwritableFolderResult = 23;

// One message as its caller writes it.
struct MailMessage {
  std::string to_list;  // addresses separated by ";"
  std::string to_name;
  std::string cc_list;  // blank: no copies
  std::string subject;
  std::string text;
  std::vector<std::string> attachments;  // file paths; blank ones are skipped
  std::string sender_name;
  std::string sender_address;
};

// How one mail went: code 0 when login and send succeeded; otherwise the SMTP reply code or the mail
// component's error number of the first failed step, and error_text (at most 100 characters) its
// description.
struct MailResult {
  int code = 0;
  std::string error_text;

  bool sent() const { return code == 0; }
};

// Sends one message through the account. With `diagnostic` each step shows a box of how far the mail
// got. before_mail runs once the mail is about to leave (after the log in), and not at all for a mail
// refused before any connection: the caller makes whatever must precede the mail happen there. The
// password never appears in any output.
// After "SMTP-DESISTIR" mails in a row (default 5; 0 never) that failed without a reply of the server
// (it could not be reached, did not answer in time, TLS failed), no later mail of the process contacts
// it: each fails at once with the last of those codes and texts followed by
// " (não enviado: servidor de e-mail indisponível)". A mail that goes, or any reply of the server, ends
// such a series; a mail refused before any connection (unusable address, unreadable attachment) neither
// counts nor ends it. While mail goes to a folder (mail_folder.h) nothing is sent.
MailResult send_mail(const MailMessage& mail, const SmtpAccount& account, bool diagnostic,
                     const std::function<void()>& before_mail);

// The installation's mail settings ("SMTP-TLS", "SMTP-CAFILE", "SMTP-TEMPO", "SMTP-DESISTIR") are read
// from the settings file at the first mail of the process; tests that change them between mails call
// this so that the next mail reads them again, with the series of transport failures forgotten.
void reread_mail_settings_for_tests();

}  // namespace tenvo
