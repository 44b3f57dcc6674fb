// Configuration kept in the suite's database: GST017 settings by key, the SMTP parameters, the form
// type of the parameter row (CPT005, ParCod 1), and the split of a version text. Missing rows are not
// errors: the values stay blank (or at their documented defaults) and the caller decides. Each lookup
// runs on the database it is handed, whose console gets its cancel question and boxes.
// Suite procedures carried here: PGSP019 read_database_setting, PGSP040 read_smtp_account,
//   PGSP018 read_form_type, PGSP004 split_version.
#pragma once

#include <string>

#include "common/text.h"

namespace tenvo {

class Database;

// The account the run's mail goes through, as the SMTP parameters give it. Its password is wiped when
// the value ends.
struct SmtpAccount {
  bool authenticate = false;  // the parameter row's flag is not "N"
  std::string user;
  std::string password;
  std::string server;
  int port = 0;

  ~SmtpAccount() { wipe(password); }
};

// The value of a GST017 setting (90 characters); 90 blanks when the key has no row.
void read_database_setting(Database& db, const std::string& key, std::string& value);
// The SMTP parameters: authentication unless the parameter row's flag is "N" (none without a parameter
// row), user name and password of that row, server name (setting "NOME-SMTP "), port (number at the
// start of "PORTA-SMTP", 0 when none).
SmtpAccount read_smtp_account(Database& db);
// The catalogue form type of the parameter row; left as passed when there is no row.
void read_form_type(Database& db, std::string& form_type);
// Splits a version text such as "16.3" into version number 16 and implementation number 3.
void split_version(const std::string& version_text, int& version, int& implementation);

// The schema version this program works with.
inline constexpr int kRequiredSchemaVersion = 16;
// The database's schema version number (setting "ID-VERSAO "), its text in version_text; 0 without one.
int read_schema_version(Database& db, std::string& version_text);

}  // namespace tenvo
