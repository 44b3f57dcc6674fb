// The log in alone, for an installation check: connect, EHLO, STARTTLS as the settings say and AUTH,
// exactly as a delivery logs in, then QUIT without a mail.
#pragma once

#include "smtp/server.h"

namespace tenvo::smtp {

// Logs in to the server of the settings and says QUIT; the outcome of the log in (code 0 when it
// succeeded, as a delivery's log in reports it otherwise). Never sends MAIL. Waits at most the
// settings' message time.
StepResult check_login(const ServerSettings& settings);

}  // namespace tenvo::smtp
