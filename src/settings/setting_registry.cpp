// The keys of QUORBELA.INI. Each keeps the lenient reading the run has always had (a value it cannot
// use falls back to the default or into the range); the valid values are declared beside it, so that a
// value outside them can be refused in one place.
#include "settings/setting_registry.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "common/accent_folding.h"
#include "common/text.h"
#include "settings/settings_file.h"

namespace tenvo {

namespace {

// One day. It caps what seconds() returns and is also the highest value declared for the time
// keys, so the reading and the check agree.
constexpr long long kLongestSeconds = 86400;
// More sessions than this gain nothing against one server and risk its limit of connections per client.
constexpr int kMostSessions = 64;
// Also keeps whole_number within an int: the value is cut to this before the cast.
constexpr long long kLargestCount = 1000000;

// A whole-number value; blank or anything that does not start with a digit keeps the default.
int whole_number(const std::string& value, int default_value) {
  // The first character tells "no number" from a real 0, which several keys use to switch
  // something off: "0" gives 0, while "-3" or "abc" gives the default.
  if (value.empty() || value[0] < '0' || value[0] > '9') return default_value;
  return static_cast<int>(std::min<long long>(text_to_integer(value), kLargestCount));
}

// Seconds above 0, at most a day; anything else keeps the default.
int seconds(const std::string& value, int default_value) {
  // No test of the first character is needed here, because 0 is not a valid time: 0 and negative
  // numbers both lead to the default, and 90000 is cut to 86400.
  const long long n = text_to_integer(value);
  return n > 0 ? static_cast<int>(std::min(n, kLongestSeconds)) : default_value;
}

// The array size must match the number of entries: one too many does not compile, one too few
// leaves an empty entry with a null key that the loops below would use. A numeric default stands
// in the text shown, in the apply function and in the Settings member, so change them together.
// The apply functions capture nothing, which lets them convert to the plain function pointer in
// SettingKey.
const std::array<SettingKey, 15> kRegistry{{
    {"DBMS", "empty", SettingValues::Text, 0, 0, "",
     "database kind: XBASE or empty uses libpq's own credentials, any other logs in with USUARIO/SENHA",
     [](const std::string& v, Settings& s) { s.login.kind = v; }},
    {"USUARIO", "empty", SettingValues::Text, 0, 0, "", "database user name, in the form tenvo-cipher prints",
     [](const std::string& v, Settings& s) { s.login.stored_user = v; }},
    {"SENHA", "empty", SettingValues::Text, 0, 0, "", "database password, in the form tenvo-cipher prints",
     [](const std::string& v, Settings& s) { s.login.stored_password = v; }},
    // A longer name is cut to 50 characters, as documented, rather than refused.
    {"INSTITUICAO", "blank", SettingValues::Text, 0, 0, "",
     "the institution's registered name: the last line of every letter and part of the sender's name",
     // It goes into letters and mail headers, which must stay valid UTF-8.
     [](const std::string& v, Settings& s) { s.institution = cut(make_valid_utf8(v), 50); }},
    {"SMTP-TLS", "`TENTAR`", SettingValues::Choice, 0, 0, "NAO|TENTAR|EXIGIR",
     "NAO never encrypts, TENTAR uses STARTTLS when offered, EXIGIR requires TLS",
     [](const std::string& v, Settings& s) {
       // Accents and case are removed first, so "não" reads as NAO. Blank and unknown words end up
       // as WhenOffered; setting_refusal is what reports the unknown ones.
       const std::string tls = upper_latin(fold_accents(v));
       s.smtp_security = tls == "NAO"      ? MailSecurity::Never
                         : tls == "EXIGIR" ? MailSecurity::Required
                                           : MailSecurity::WhenOffered;
     }},
    {"SMTP-CAFILE", "the system bundle, `/etc/ssl/certs/ca-certificates.crt`", SettingValues::Text, 0, 0, "",
     "CA bundle that checks the mail server's certificate",
     [](const std::string& v, Settings& s) { s.smtp_ca_file = v; }},
    {"SMTP-TEMPO", "120", SettingValues::Number, 1, kLongestSeconds, "",
     "seconds allowed for one message, from connecting to the reply to QUIT",
     [](const std::string& v, Settings& s) { s.smtp_message_seconds = seconds(v, 120); }},
    {"BANCO-TEMPO", "300", SettingValues::Number, 1, kLongestSeconds, "",
     "seconds the database may take to answer before the run ends as a fatal database error",
     [](const std::string& v, Settings& s) { s.database_answer_seconds = seconds(v, 300); }},
    {"SMTP-DESISTIR", "5", SettingValues::Number, 0, kLargestCount, "",
     "mails in a row failed without a reply of the server after which the run stops contacting it (0 never)",
     [](const std::string& v, Settings& s) { s.smtp_give_up_after = whole_number(v, 5); }},
    {"SMTP-SESSOES", "4", SettingValues::Number, 1, kMostSessions, "",
     "the most mails under way at once, each its own connection (1: one after the other)",
     [](const std::string& v, Settings& s) {
       // A blank value takes the build's default. The clamp then turns 0 into 1 and 200 into 64.
       s.smtp_sessions = std::clamp(whole_number(v, default_smtp_sessions()), 1, kMostSessions);
     }},
    {"SMTP-POR-MINUTO", "0", SettingValues::Number, 0, kLargestCount, "",
     "the most messages begun in any 60 seconds (0: no cap)",
     [](const std::string& v, Settings& s) { s.smtp_per_minute = whole_number(v, 0); }},
    {"SMTP-REPETIR", "2", SettingValues::Number, 0, 100, "",
     "more tries, later in the same run, of a mail that met a temporary failure (0: none)",
     [](const std::string& v, Settings& s) { s.smtp_retries = std::clamp(whole_number(v, 2), 0, 100); }},
    {"SMTP-REPETIR-APOS", "300", SettingValues::Number, 1, kLongestSeconds, "",
     "the fewest seconds between two tries of the same mail",
     [](const std::string& v, Settings& s) { s.smtp_retry_after_seconds = seconds(v, 300); }},
    {"IMPRESSAO", "empty: no print file", SettingValues::Text, 0, 0, "",
     "folder of the print file of the letters that cannot go by mail",
     [](const std::string& v, Settings& s) { s.print_folder = v; }},
    {"RELATORIO", "empty: no report", SettingValues::Text, 0, 0, "",
     "addresses (separated by \";\") that get the morning report of each run",
     [](const std::string& v, Settings& s) { s.report_addresses = v; }},
}};

// The choices of a key, as a list for a person: "NAO, TENTAR ou EXIGIR".
std::string choice_list(std::string_view choices) {
  std::string list;
  size_t from = 0;
  while (from <= choices.size()) {
    size_t bar = choices.find('|', from);
    // Without this, the last piece would leave bar at npos, bar + 1 would wrap to 0 and the loop
    // would start over. With the size instead, from ends one past it and the loop stops.
    if (bar == std::string_view::npos) bar = choices.size();
    // The separator goes before a piece and depends on whether that piece is the last: in
    // "NAO|TENTAR|EXIGIR" the bars are at 3 and 10, so TENTAR gets a comma and EXIGIR, which ends
    // at 17, gets " ou ".
    if (!list.empty()) list += bar == choices.size() ? " ou " : ", ";
    list += choices.substr(from, bar - from);
    from = bar + 1;
  }
  return list;
}

bool is_choice(std::string_view choices, const std::string& value) {
  // Folds the value the same way as the SMTP-TLS entry does, so a spelling accepted here is also
  // understood there. Whole pieces are compared: "NA" does not match NAO.
  const std::string wanted = upper_latin(fold_accents(value));
  size_t from = 0;
  while (from <= choices.size()) {
    size_t bar = choices.find('|', from);
    if (bar == std::string_view::npos) bar = choices.size();
    if (choices.substr(from, bar - from) == wanted) return true;
    from = bar + 1;
  }
  return false;
}

bool all_digits(const std::string& value) {
  // Eighteen digits fit a long long, so the conversion that follows cannot overflow. Signs, inner
  // blanks and decimals make the value no whole number.
  return !value.empty() && value.size() <= 18 &&
         std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

int default_smtp_sessions() {
  // The number is a macro that the build must define.
  return TENVO_DEFAULT_SMTP_SESSIONS;
}

bool DatabaseLogin::own_login() const {
  return !is_blank(kind) && !same_text(kind, "XBASE");
}

void DatabaseLogin::forget() {
  // The kind is kept, so own_login still gives the same answer after the credentials are gone.
  wipe(stored_user);
  wipe(stored_password);
}

std::span<const SettingKey> setting_registry() {
  // The span covers a static array, so it and the pointers from find_setting stay valid while the
  // program runs.
  return kRegistry;
}

const SettingKey* find_setting(const std::string& key) {
  for (const SettingKey& declared : kRegistry) {
    // The match is exact, case included: "smtp-tls" finds nothing. misspelt_key_of relies on this
    // to notice such a key.
    if (key == declared.key) return &declared;
  }
  return nullptr;
}

std::string setting_refusal(const SettingKey& key, const std::string& value) {
  // Blank is accepted before the kind is looked at, since it stands for the default; is_choice and
  // all_digits would both reject it.
  if (is_blank(value)) return "";
  switch (key.values) {
    case SettingValues::Text:
      return "";
    case SettingValues::Choice:
      return is_choice(key.choices, value) ? "" : choice_list(key.choices);
    case SettingValues::Number:
      if (all_digits(value)) {
        const long long n = text_to_integer(value);
        // Both ends are included: for SMTP-SESSOES 64 passes, while 65 returns the text with "de 1
        // a 64".
        if (n >= key.lowest && n <= key.highest) return "";
      }
      return "um número inteiro de " + std::to_string(key.lowest) + " a " + std::to_string(key.highest);
  }
  // Not reached for the three declared kinds, each of which returns inside the switch.
  return "";
}

void read_settings(Settings& settings) {
  std::string value;
  WipeAtExit wipe_value{value};
  for (const SettingKey& key : kRegistry) {
    read_file_setting(key.key, value);
    // Runs for keys absent from the file too: read_file_setting then leaves value empty, and apply
    // turns that into the default. The string holds the stored user name and password in turn,
    // hence the wipe on leaving.
    key.apply(value, settings);
  }
}

}  // namespace tenvo
