/*
 * Derives the server settings as a mail's preparation does, so the check logs in alike, and
 * reduces a failure to its code and short text.
 */
#include "mail/login_check.h"

#include "common/text.h"
#include "smtp/login_check.h"

namespace tenvo {

MailResult check_mail_login(const SmtpAccount& account, const MailSettings& settings) {
  smtp::ServerSettings server = server_settings_of(account, settings);
  WipeAtExit wipe_password{server.password};
  const smtp::StepResult login = smtp::check_login(server);
  if (login.code == 0) return {};
  return {login.code, error_text_of(login.description)};
}

}  // namespace tenvo
