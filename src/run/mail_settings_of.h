// The run's mail settings out of the settings file's values: the server's security and time, giving
// up on it, the sessions at once and the rate cap.
#pragma once

#include "mail/mail_settings.h"
#include "settings/setting_registry.h"

namespace tenvo {

// The mail settings of the settings file's values (read and brought into range by the registry).
MailSettings mail_settings_of(const Settings& settings);

}  // namespace tenvo
