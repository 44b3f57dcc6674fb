// The mail server's log in as an installation check makes it: the account the run reads, the
// installation's security, and no mail.
#pragma once

#include "mail/mail_delivery.h"
#include "mail/mail_settings.h"
#include "settings/parameter_lookups.h"

namespace tenvo {

// Logs in to the account's server as a run's mail would (EHLO, STARTTLS as the settings say, AUTH) and
// says QUIT without a mail. Code 0 when the log in succeeded; otherwise the code and error text a
// failed mail's log in would have.
MailResult check_mail_login(const SmtpAccount& account, const MailSettings& settings);

}  // namespace tenvo
