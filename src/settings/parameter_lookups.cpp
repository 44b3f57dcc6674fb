/*
 * Fetches configuration rows with three fixed SELECTs and turns their text into values the run can
 * use. Each reader runs its statement under a cancel flag and copies columns out in a first_row
 * callback; without a row, the value set beforehand stays. read_smtp_account and
 * read_schema_version build on read_database_setting, and the latter hands the text to
 * split_version, which needs no database.
 */
#include "settings/parameter_lookups.h"

#include "common/text.h"
#include "data/row_loops.h"
#include "data/schema.h"
#include "data/statement.h"

namespace tenvo {

namespace {

const StatementDef kSetting{"PGSP019",
                            "pgsp019_setting",
                            "SELECT CfgCod, CfgValCont FROM GST017 WHERE CfgCod = ? ORDER BY CfgCod",
                            StatementKind::Read,
                            {"GST017"},
                            {text_binding(schema::kCfgCod), text_binding(schema::kCfgValCont)},
                            {text_binding(schema::kCfgCod)}};

// Column numbers in the callback follow this SELECT list, counted from 1: text(2) is ParCodUsua,
// text(4) is ParIndAute. Reordering the list means changing the bindings and the callback with it.
const StatementDef kSmtpRow{"PGSP040",
                            "pgsp040_parameters",
                            "SELECT ParCod, ParCodUsua, ParValSenh, ParIndAute FROM CPT005 WHERE ParCod = 1 "
                            "ORDER BY ParCod",
                            StatementKind::Read,
                            {"CPT005"},
                            {small_int_binding(), text_binding(schema::kParCodUsua),
                             text_binding(schema::kParValSenh), text_binding(schema::kParIndAute)},
                            {}};

const StatementDef kFormType{"PGSP018",
                             "pgsp018_form_type",
                             "SELECT ParCod, ParTipForm FROM CPT005 WHERE ParCod = 1 ORDER BY ParCod",
                             StatementKind::Read,
                             {"CPT005"},
                             {small_int_binding(), text_binding(schema::kParTipForm)},
                             {}};

// Digits from the start of a value: leading blanks, optional sign, digits; 0 when none. Ports beyond
// the range of a port read as 0 (the mail component's default) instead of wrapping around.
int port_number(const std::string& text) {
  long long value = text_to_integer(text);
  if (value < 0 || value > 65535) return 0;
  return static_cast<int>(value);
}

}  // namespace

void read_database_setting(Database& db, const std::string& key, std::string& value) {
  // Blanks go in before the query so that a key without a row does not leave the caller's old
  // text. So key must not be the same string as value: it would be blanked before it is bound.
  value = std::string(schema::kCfgValCont, ' ');
  CancelFlag cancel(db);
  Statement setting(db, kSetting);
  setting.set(1, key);
  first_row(setting, cancel, [&] { value = setting.text(2); });
}

SmtpAccount read_smtp_account(Database& db) {
  SmtpAccount account;
  std::string authentication = "N";
  CancelFlag cancel(db);
  {
    // The block ends this statement before read_database_setting opens its own on the same
    // database.
    Statement row(db, kSmtpRow);
    first_row(row, cancel, [&] {
      account.user = row.text(2);
      account.password = row.text(3);
      authentication = row.text(4);
    });
  }
  account.authenticate = !same_text(authentication, "N");
  // The trailing blank brings the key to ten characters, the length of "PORTA-SMTP".
  read_database_setting(db, "NOME-SMTP ", account.server);
  std::string port_text;
  read_database_setting(db, "PORTA-SMTP", port_text);
  account.port = port_number(port_text);
  return account;
}

void read_form_type(Database& db, std::string& form_type) {
  CancelFlag cancel(db);
  Statement row(db, kFormType);
  first_row(row, cancel, [&] { form_type = row.text(2); });
}

// Digits collected up to the first point become the version, those after it the implementation
// number. Other characters are dropped, so "v16.3" also gives 16 and 3. Without a point both stay
// 0.
void split_version(const std::string& version_text, int& version, int& implementation) {
  version = 0;
  implementation = 0;
  std::string digits;
  bool after_point = false;
  auto value_of = [](const std::string& d) {
    long long v = 0;
    for (char c : d) {
      v = v * 10 + (c - '0');
      if (v > 1000000000) return 1000000000LL;  // a runaway digit string still compares as "not 16"
    }
    return v;
  };
  for (char c : trim(version_text)) {
    if (c == '.') {
      if (!after_point) {
        version = static_cast<int>(value_of(digits));
        after_point = true;
        digits.clear();
      }
    } else if (c >= '0' && c <= '9') {
      digits.push_back(c);
    }
  }
  if (after_point) implementation = static_cast<int>(value_of(digits));
}

int read_schema_version(Database& db, std::string& version_text) {
  read_database_setting(db, "ID-VERSAO ", version_text);
  int version = 0;
  int implementation = 0;
  split_version(version_text, version, implementation);
  return version;
}

}  // namespace tenvo
