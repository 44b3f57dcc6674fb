// Configuration kept in the suite's database: GST017 settings by key, the SMTP parameters, the form
// type of the parameter row (CPT005, ParCod 1), and the split of a version text. Missing rows are not
// errors: the values stay blank (or at their documented defaults) and the caller decides.
#pragma once

#include <string>

namespace tenvo {

// The value of a GST017 setting (90 characters); 90 blanks when the key has no row.
void pgsp019(const std::string& key, std::string& value);
// The SMTP parameters: authentication flag ("N" without a parameter row), user name, password, server
// name (setting "NOME-SMTP "), port (number at the start of "PORTA-SMTP", 0 when none).
void pgsp040(std::string& authentication, std::string& user, std::string& password, std::string& server,
             int& port);
// The catalogue form type of the parameter row; left as passed when there is no row.
void pgsp018(std::string& form_type);
// Splits a version text such as "16.3" into version number 16 and implementation number 3.
void pgsp004(const std::string& version_text, int& version, int& implementation);

}  // namespace tenvo
