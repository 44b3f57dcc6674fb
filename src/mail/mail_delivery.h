// One mail as its caller writes it and as the server is offered it: the caller's message, its outcome,
// and the steps between (addresses and attachments checked, the message built) that do not need the
// server.
#pragma once

#include <string>
#include <vector>

#include "settings/parameter_lookups.h"
#include "smtp/server.h"

namespace tenvo {

struct MailSettings;
class MessageStamps;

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
  bool refused_at_recipient = false;  // the server refused every address with a 5xx at RCPT

  bool sent() const { return code == 0; }
};

// A mail made ready for the server: where it goes and its bytes, or why it cannot go at all.
struct PreparedMail {
  PreparedMail() = default;
  PreparedMail(const PreparedMail&) = default;
  PreparedMail(PreparedMail&&) = default;
  PreparedMail& operator=(const PreparedMail&) = default;
  PreparedMail& operator=(PreparedMail&&) = default;
  ~PreparedMail();  // wipes the copy of the password

  smtp::ServerSettings server;
  smtp::Submission submission;
  int refused_code = 0;  // refused before any connection (unusable address, unreadable attachment)
  std::string refusal;
};

// Where and how the account's mail goes with the installation's mail settings. The copy of the password
// is the caller's to wipe.
smtp::ServerSettings server_settings_of(const SmtpAccount& account, const MailSettings& settings);

// Checks the addresses and attachments and builds the message (stamped by `stamps`), for the account's
// server with the installation's mail settings.
PreparedMail prepare_mail(const MailMessage& mail, const SmtpAccount& account, const MailSettings& settings,
                          MessageStamps& stamps);

// A description as it may go into the run log: one line of valid UTF-8, at most 100 characters.
std::string error_text_of(const std::string& description);

// The step of a delivery that decides its outcome: the log in when it failed, else the send.
const smtp::StepResult& deciding_step(const smtp::Delivery& delivery);

}  // namespace tenvo
