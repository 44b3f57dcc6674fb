// Configuration kept in the suite's database: GST017 settings by key, the SMTP parameters, the form
// type of the parameter row (CPT005, ParCod 1), and the split of a version text. Missing rows are not
// errors: the values stay blank (or at their documented defaults) and the caller decides.
// Suite procedures carried here: PGSP019 read_database_setting, PGSP040 read_smtp_parameters,
//   PGSP018 read_form_type, PGSP004 split_version.
#pragma once

#include <string>

namespace tenvo {

// The value of a GST017 setting (90 characters); 90 blanks when the key has no row.
void read_database_setting(const std::string& key, std::string& value);
// The SMTP parameters: authentication flag ("N" without a parameter row), user name, password, server
// name (setting "NOME-SMTP "), port (number at the start of "PORTA-SMTP", 0 when none).
void read_smtp_parameters(std::string& authentication, std::string& user, std::string& password,
                          std::string& server, int& port);
// The catalogue form type of the parameter row; left as passed when there is no row.
void read_form_type(std::string& form_type);
// Splits a version text such as "16.3" into version number 16 and implementation number 3.
void split_version(const std::string& version_text, int& version, int& implementation);

}  // namespace tenvo
