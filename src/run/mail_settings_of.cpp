/*
 * Copies the mail values of the settings into the structure the mail code takes, for a run and the
 * installation check alike, translating the security choice from one enumeration to the other.
 */
#include "run/mail_settings_of.h"

namespace tenvo {

namespace {

smtp::Tls tls_of(MailSecurity security) {
  switch (security) {
    case MailSecurity::Never:
      return smtp::Tls::Never;
    case MailSecurity::WhenOffered:
      return smtp::Tls::WhenOffered;
    case MailSecurity::Required:
      return smtp::Tls::Required;
  }
  // Reached only by a value that matches no enumerator, which then counts as WhenOffered.
  return smtp::Tls::WhenOffered;
}

}  // namespace

MailSettings mail_settings_of(const Settings& settings) {
  MailSettings mail;
  mail.tls = tls_of(settings.smtp_security);
  mail.ca_file = settings.smtp_ca_file;
  mail.message_seconds = settings.smtp_message_seconds;
  mail.give_up_after = settings.smtp_give_up_after;
  mail.sessions = settings.smtp_sessions;
  mail.per_minute = settings.smtp_per_minute;
  mail.retries = settings.smtp_retries;
  mail.retry_after_seconds = settings.smtp_retry_after_seconds;
  return mail;
}

}  // namespace tenvo
