#include "run/mail_settings_file.h"

#include <algorithm>
#include <string>

#include "common/text.h"
#include "settings/settings_file.h"

namespace tenvo {

namespace {

constexpr int kDefaultMessageSeconds = 120;
constexpr int kDefaultGiveUpAfter = 5;
constexpr int kDefaultSessions = TENVO_DEFAULT_SMTP_SESSIONS;
// More sessions than this gain nothing against one server and risk its limit of connections per client.
constexpr int kMostSessions = 64;

// A whole-number key; blank or anything that does not start with a digit keeps the default.
int whole_number_setting(const std::string& key, int default_value) {
  std::string value;
  read_file_setting(key, value);
  const std::string text = trim(value);
  if (text.empty() || text[0] < '0' || text[0] > '9') return default_value;
  return static_cast<int>(std::min<long long>(text_to_integer(text), 1000000));
}

}  // namespace

MailSettings read_mail_settings() {
  MailSettings settings;
  std::string value;
  read_file_setting("SMTP-TLS", value);
  const std::string tls = upper_latin(fold_accents(value));
  settings.tls = tls == "NAO"      ? smtp::Tls::Never
                 : tls == "EXIGIR" ? smtp::Tls::Required
                                   : smtp::Tls::WhenOffered;
  read_file_setting("SMTP-CAFILE", value);
  settings.ca_file = trim(value);
  read_file_setting("SMTP-TEMPO", value);
  const long long seconds = text_to_integer(value);
  settings.message_seconds =
      seconds > 0 ? static_cast<int>(std::min<long long>(seconds, 86400)) : kDefaultMessageSeconds;
  settings.give_up_after = whole_number_setting("SMTP-DESISTIR", kDefaultGiveUpAfter);
  settings.sessions = std::clamp(whole_number_setting("SMTP-SESSOES", kDefaultSessions), 1, kMostSessions);
  settings.per_minute = whole_number_setting("SMTP-POR-MINUTO", 0);
  return settings;
}

}  // namespace tenvo
