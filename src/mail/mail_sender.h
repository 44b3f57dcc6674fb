// The mail sender: one complete SMTP transaction per call (log in, send one message, log out), with
// the result code and error text of the first step that failed.
// Suite procedures carried here: PGSP039 send_mail.
#pragma once

#include <string>
#include <vector>

namespace tenvo {

// Number of attachment slots the callers pass.
inline constexpr int kAttachmentSlots = 120;
// Mail result of a dry run's mail whose file could not be written: libcurl's number for a write error.
inline constexpr int kUnwritableFolderResult = 23;

// Sends one message. mail_result is 0 when login and send succeeded; otherwise the SMTP reply code or
// the mail component's error number of the first failed step, and error_text (at most 100 characters)
// its description. The password never appears in any output.
// After "SMTP-DESISTIR" mails in a row (default 5; 0 never) that failed without a reply of the server
// (it could not be reached, did not answer in time, TLS failed), no later mail of the process contacts
// it: each fails at once with the last of those codes and texts followed by
// " (não enviado: servidor de e-mail indisponível)". A mail that goes, or any reply of the server, ends
// such a series; a mail refused before any connection (unusable address, unreadable attachment) neither
// counts nor ends it. While mail goes to a folder (mail_folder.h) nothing is sent.
void send_mail(const std::string& to_list, const std::string& to_name, const std::string& cc_list,
               const std::string& subject, const std::string& text,
               const std::vector<std::string>& attachments, const std::string& smtp_server, int smtp_port,
               const std::string& authentication, const std::string& smtp_user,
               const std::string& smtp_password, const std::string& sender_name,
               const std::string& sender_address, const std::string& debug_flag, int& mail_result,
               std::string& error_text);

// The installation's mail settings ("SMTP-TLS", "SMTP-CAFILE", "SMTP-TEMPO", "SMTP-DESISTIR") are read
// from the settings file at the first mail of the process; tests that change them between mails call
// this so that the next mail reads them again, with the series of transport failures forgotten.
void reread_mail_settings_for_tests();

}  // namespace tenvo
