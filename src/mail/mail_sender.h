// The mail sender: one complete SMTP transaction per call (log in, send one message, log out), with
// the result code and error text of the first step that failed.
#pragma once

#include <string>
#include <vector>

namespace tenvo {

// Number of attachment slots the callers pass.
inline constexpr int kAttachmentSlots = 120;

// Sends one message. mail_result is 0 when login and send succeeded; otherwise the SMTP reply code or
// the mail component's error number of the first failed step, and error_text (at most 100 characters)
// its description. The password never appears in any output.
void pgsp039(const std::string& to_list, const std::string& to_name, const std::string& cc_list,
             const std::string& subject, const std::string& text, const std::vector<std::string>& attachments,
             const std::string& smtp_server, int smtp_port, const std::string& authentication,
             const std::string& smtp_user, const std::string& smtp_password, const std::string& sender_name,
             const std::string& sender_address, const std::string& debug_flag, int& mail_result,
             std::string& error_text);

// The installation's mail settings ("SMTP-TLS", "SMTP-CAFILE", "SMTP-TEMPO") are read from the settings
// file at the first mail of the process; tests that change them between mails call this so that the next
// mail reads them again.
void reread_mail_settings_for_tests();

}  // namespace tenvo
