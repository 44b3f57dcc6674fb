// The installation's settings: every key of QUORBELA.INI declared once (key, default, valid values,
// one line of documentation, and how today's reading takes its text), read once at the start of a run
// into one Settings value that the run context holds. The consumers get values, never keys.
#pragma once

#include <span>
#include <string>

namespace tenvo {

// How the mail goes over the wire ("SMTP-TLS").
enum class MailSecurity {
  Never,        // "NAO"
  WhenOffered,  // "TENTAR": STARTTLS when the server offers it
  Required,     // "EXIGIR"
};

// The database login of the settings file: its kind and the stored (enciphered) user name and
// password. The stored forms decipher by a public rule: they are wiped when the value ends, and the
// connect step wipes them once it has logged in.
struct DatabaseLogin {
  std::string kind;             // "DBMS"
  std::string stored_user;      // "USUARIO"
  std::string stored_password;  // "SENHA"

  DatabaseLogin() = default;
  DatabaseLogin(const DatabaseLogin&) = delete;
  DatabaseLogin& operator=(const DatabaseLogin&) = delete;
  ~DatabaseLogin() { forget(); }
  // Whether the run logs in with the stored credentials: a kind that is neither blank nor "XBASE".
  bool own_login() const;
  // Wipes the stored forms.
  void forget();
};

// The number of SMTP sessions when "SMTP-SESSOES" is not set: the build chooses it (a build with 1 runs
// every test with one letter after the other).
int default_smtp_sessions();

// Every value of the settings file as the run uses it. Default: what a missing key gives.
struct Settings {
  DatabaseLogin login;
  std::string institution;  // at most 50 characters of valid UTF-8. Default: blank
  MailSecurity smtp_security = MailSecurity::WhenOffered;
  std::string smtp_ca_file;        // Default: empty, the system CAs
  int smtp_message_seconds = 120;  // whole message, QUIT included
  int smtp_give_up_after = 5;      // transport failures in a row; 0 never gives up
  int smtp_sessions = default_smtp_sessions();
  int smtp_per_minute = 0;             // messages begun in any 60 seconds; 0 no cap
  int smtp_retries = 2;                // more tries of a mail after a temporary failure; 0 none
  int smtp_retry_after_seconds = 300;  // the fewest seconds between two tries of one mail
  int database_answer_seconds = 300;
  std::string print_folder;      // Default: empty, no print file
  std::string report_addresses;  // ";" between them. Default: empty, no morning report
};

// What a key accepts, for its documentation and for the check of a value.
enum class SettingValues {
  Text,    // any text
  Choice,  // one of `choices` ("|" between them), upper or lower case; blank is the default
  Number,  // a whole number from `lowest` to `highest`; blank is the default
};

// One key of the settings file.
struct SettingKey {
  const char* key;
  const char* default_text;  // the default as the documentation shows it
  SettingValues values;
  long long lowest;  // Number: the range
  long long highest;
  const char* choices;        // Choice: the values, "|" between them
  const char* documentation;  // one line
  // Puts the key's value (as the reader trims it) into the settings, as the run has always taken it:
  // a value outside the valid ones falls back to the default or is brought into the range.
  void (*apply)(const std::string& value, Settings& settings);
};

// Every key, each once, in the order of the documentation.
std::span<const SettingKey> setting_registry();
// The key's declaration; nullptr for a key that is not declared.
const SettingKey* find_setting(const std::string& key);
// Empty when the value is one the key accepts (a blank one always is); otherwise one line naming what
// it accepts, for example "de 1 a 64" or "NAO, TENTAR ou EXIGIR".
std::string setting_refusal(const SettingKey& key, const std::string& value);
// Reads every declared key from the settings file once.
void read_settings(Settings& settings);

}  // namespace tenvo
