// The run's mail settings as the settings file gives them: "SMTP-TLS", "SMTP-CAFILE", "SMTP-TEMPO",
// "SMTP-DESISTIR", "SMTP-SESSOES" and "SMTP-POR-MINUTO", read once per run.
#pragma once

#include "mail/mail_settings.h"

namespace tenvo {

// Reads the mail settings of the settings file. An unknown "SMTP-TLS" counts as the default (STARTTLS
// when offered); "SMTP-TEMPO" blank or not above 0 keeps 120 seconds, and at most a day counts; a
// whole-number key that is blank or does not start with a digit keeps its default; "SMTP-SESSOES" is
// held between 1 and 64.
MailSettings read_mail_settings();

}  // namespace tenvo
