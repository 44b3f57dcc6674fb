/*
 * Tries the things a run depends on in turn and prints one verdict line for each. One Settings
 * object links the steps: the settings file fills it, and the database, mail and print folder
 * steps read it. The database step comes before the mail step because the SMTP account is read
 * from the database, so a lost connection fails the mail lines without trying them. A Report
 * collects the verdicts, and the exit status comes from it.
 */
#include "run/installation_check.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/text.h"
#include "data/database.h"
#include "data/database_error.h"
#include "data/row_loops.h"
#include "data/statement.h"
#include "mail/login_check.h"
#include "platform/console.h"
#include "run/connect_step.h"
#include "run/mail_settings_of.h"
#include "settings/parameter_lookups.h"
#include "settings/setting_registry.h"
#include "settings/settings_check.h"
#include "settings/settings_file.h"

namespace tenvo {

namespace {

// "S" when the role may insert into the run log, "N" when not, "T" when there is no such table.
const StatementDef kInsertRight{"CHECK",
                                "check_run_log_insert_right",
                                "SELECT CASE WHEN to_regclass('grt003') IS NULL THEN 'T' "
                                "WHEN has_table_privilege(to_regclass('grt003'), 'INSERT') THEN 'S' "
                                "ELSE 'N' END",
                                StatementKind::Read,
                                {"GRT003"},
                                {text_binding(1)},
                                {}};

// "S" when the table has a unique index (or key) on exactly the two columns, without a condition or an
// expression, as an insert's ON CONFLICT on them needs; "N" when not; "T" when there is no such table.
const StatementDef kUniqueKey{
    "CHECK",
    "check_unique_key",
    "SELECT CASE WHEN to_regclass(lower(rtrim(?))) IS NULL THEN 'T' WHEN EXISTS (SELECT 1 FROM pg_index i "
    "WHERE i.indrelid = to_regclass(lower(rtrim(?))) AND i.indisunique AND i.indpred IS NULL AND "
    "i.indexprs IS NULL AND i.indnkeyatts = 2 AND (SELECT array_agg(lower(a.attname::text) ORDER BY "
    "lower(a.attname::text)) FROM pg_attribute a WHERE a.attrelid = i.indrelid AND a.attnum = "
    "ANY((i.indkey::int2[])[0:1])) = (SELECT array_agg(c ORDER BY c) FROM unnest(ARRAY[lower(rtrim(?)), "
    "lower(rtrim(?))]) AS c)) THEN 'S' ELSE 'N' END",
    StatementKind::Read,
    {"GRT003", "GST018"},
    {text_binding(1)},
    {text_binding(18), text_binding(18), text_binding(18), text_binding(18)}};

// Prints each verdict as it falls and remembers only whether one of them was a failure.
class Report {
 public:
  void ok(const std::string& check, const std::string& detail = "") {
    std::printf("%s: ok%s\n", check.c_str(), detail.empty() ? "" : (" (" + detail + ")").c_str());
    // Flushed per line, so that a verdict is visible before the next check starts waiting on a
    // server, even when the output goes to a pipe.
    std::fflush(stdout);
  }
  void failed(const std::string& check, const std::string& why) {
    all_passed_ = false;
    std::string line = why;
    // Error texts may span several lines; line breaks and tabs become spaces so that each check
    // stays on one line of output.
    for (char& c : line) {
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    std::printf("%s: falhou: %s\n", check.c_str(), trim(line).c_str());
    std::fflush(stdout);
  }
  bool all_passed() const { return all_passed_; }

 private:
  // Starts true and is cleared by failed() alone; a later ok() does not set it back.
  bool all_passed_ = true;
};

// The settings file as a run reads it: there, readable, every value within what its key accepts.
void check_settings_file_values(Console& console, Report& report, Settings& settings) {
  const std::string check = "configurações (QUORBELA.INI)";
  std::string path;
  std::string reason;
  switch (check_settings_file(path, reason)) {
    case SettingsFileState::Readable:
      break;
    // A run goes on without the file after a warning, but here its absence is a failure. Both
    // early returns leave settings as constructed, and the later checks go on with those values.
    case SettingsFileState::Missing:
      report.failed(check, "arquivo QUORBELA.INI não encontrado na pasta " + settings_folder());
      return;
    case SettingsFileState::Unreadable:
      report.failed(check, "o arquivo " + path + " não pode ser lido: " + reason);
      return;
  }
  read_settings(settings);
  const SettingsCheck values = check_settings(settings);
  for (const std::string& warning : values.warnings) console.message_line("Aviso: " + warning);
  // Warnings go to the console and do not fail the check; refusals do. They are joined with spaces
  // because the check has a single verdict line.
  if (!values.refusals.empty()) {
    std::string why = values.refusals.front();
    for (size_t k = 1; k < values.refusals.size(); ++k) why += " " + values.refusals[k];
    report.failed(check, why);
    return;
  }
  report.ok(check);
}

// One answer letter of a check statement.
std::string answer_of(Statement& statement, CancelFlag& cancel) {
  // Stays empty when the statement gives no row; the callers count anything but "S" as a failure.
  std::string answer;
  first_row(statement, cancel, [&] { answer = trim(statement.text(1)); });
  return answer;
}

// The order of first and second does not matter, as the statement sorts both column lists before
// comparing them. Case does not matter either: "TgeCodTabe" is lowered to match the catalog's
// tgecodtabe.
void check_unique_key(Report& report, CancelFlag& cancel, const std::string& table, const std::string& first,
                      const std::string& second) {
  const std::string check = "chave única de " + table + " (" + first + ", " + second + ")";
  Statement key(*cancel.db, kUniqueKey);
  // The table name is bound twice: the statement's first two parameters are the existence test and
  // the index search.
  key.set(1, table);
  key.set(2, table);
  key.set(3, first);
  key.set(4, second);
  const std::string answer = answer_of(key, cancel);
  if (answer == "S") {
    report.ok(check);
  } else if (answer == "T") {
    report.failed(check, "a tabela " + table + " não existe");
  } else {
    report.failed(check, "nenhuma chave primária ou índice único sobre exatamente essas colunas");
  }
}

// The database as a run logs in to it, and what the run's writes need there. False when the login
// failed, so that what depends on it is not tried.
bool check_database(Database& db, Report& report, Settings& settings) {
  const std::string check = "banco de dados (service=dp_lumbra_prd dbname=lumbra_prd)";
  // Set before the login, so that the time limit already holds for the first thing asked of the
  // database.
  db.set_answer_time(settings.database_answer_seconds);
  CancelFlag cancel(db);
  try {
    // Without a login of its own the check skips this step, and read_schema_version is the first
    // to use the database.
    if (settings.login.own_login()) {
      int connection_error = 0;
      log_in_to_database(db, settings.login, connection_error);
      if (connection_error != 0) {
        report.failed(check,
                      "login com USUARIO/SENHA de QUORBELA.INI: código " + std::to_string(connection_error));
        return false;
      }
    }
    // Nothing after the login reads the stored credentials.
    settings.login.forget();
    std::string version_text;
    const int version = read_schema_version(db, version_text);
    // A wrong version fails this check but does not end the step: with version 15, say, the insert
    // right and both unique keys are still tried, and the function still returns true.
    if (version != kRequiredSchemaVersion) {
      report.failed(check, "banco na versão " + std::to_string(version) + "; a aplicação pede a versão 16");
    } else {
      report.ok(check, "versão " + trim(version_text));
    }

    const std::string right = "direito de inserir no log de execução (GRT003)";
    Statement insert_right(db, kInsertRight);
    const std::string answer = answer_of(insert_right, cancel);
    if (answer == "S") {
      report.ok(right);
    } else {
      report.failed(right,
                    answer == "T" ? "a tabela GRT003 não existe" : "permissão negada (ver grants.sql)");
    }
    check_unique_key(report, cancel, "GRT003", "TgeCodTabe", "TgeCodChav");
    check_unique_key(report, cancel, "GST018", "G01TrnCod", "G01CodChav");
    // True says that the database could be used, not that its checks passed; the failures are in
    // the report.
    return true;
  } catch (const FatalDatabaseError& error) {
    report.failed(check, error.what());
    // These names must stay spelled as in the checks above and in check_unique_key, so that a
    // check has the same name whether it was tried or not.
    for (const char* depending :
         {"direito de inserir no log de execução (GRT003)", "chave única de GRT003 (TgeCodTabe, TgeCodChav)",
          "chave única de GST018 (G01TrnCod, G01CodChav)"}) {
      report.failed(depending, "sem conexão com o banco de dados");
    }
    return false;
  }
}

// The SMTP account as a run reads it, and the log in to its server.
void check_mail(Database& db, Report& report, const Settings& settings) {
  const std::string check = "conta SMTP (NOME-SMTP, PORTA-SMTP, CPT005)";
  SmtpAccount account;
  try {
    account = read_smtp_account(db);
  } catch (const FatalDatabaseError& error) {
    report.failed(check, error.what());
    return;
  }
  // Declared after account, so it is destroyed first, while the password it refers to still
  // exists, on each return below.
  WipeAtExit wipe_password{account.password};
  if (is_blank(account.server)) {
    report.failed(check, "NOME-SMTP em branco em GST017");
    return;
  }
  const std::string where = trim(account.server) + ":" + std::to_string(account.port);
  report.ok(check, where + (account.authenticate ? ", usuário " + trim(account.user) : ", sem autenticação"));
  const std::string login = "login no servidor de e-mail (" + where + ")";
  // Uses the same conversion as a run, so the login is tried with the run's own security mode and
  // time limits.
  const MailResult result = check_mail_login(account, mail_settings_of(settings));
  if (result.sent()) {
    report.ok(login);
  } else {
    report.failed(login, result.error_text + " Cod: " + std::to_string(result.code));
  }
}

// The print folder takes a file of the account: a probe made and removed at once.
void check_print_folder(Report& report, const Settings& settings) {
  const std::string check = "pasta de impressão (IMPRESSAO)";
  const std::string folder = trim(settings.print_folder);
  if (folder.empty()) {
    // Having no print folder is a valid setting and passes.
    report.ok(check, "não configurada");
    return;
  }
  std::string probe = folder + "/.tenvo-check-XXXXXX";
  // mkstemp writes the name it chose over the six X's, so probe then holds the real path that
  // unlink needs.
  const int fd = mkstemp(probe.data());
  if (fd < 0) {
    report.failed(check, folder + ": " + std::strerror(errno));
    return;
  }
  close(fd);
  unlink(probe.c_str());
  report.ok(check, folder);
}

}  // namespace

int check_installation(Database& db) {
  Report report;
  Settings settings;
  check_settings_file_values(db.console(), report, settings);
  // The mail check needs the database for its account. Otherwise its two lines are printed as
  // failures, so they are not silently absent.
  if (check_database(db, report, settings)) {
    check_mail(db, report, settings);
  } else {
    report.failed("conta SMTP (NOME-SMTP, PORTA-SMTP, CPT005)", "sem conexão com o banco de dados");
    report.failed("login no servidor de e-mail", "sem conexão com o banco de dados");
  }
  // Needs no database, so it is tried even after a failed login.
  check_print_folder(report, settings);
  db.store().shut_down();
  return report.all_passed() ? 0 : 1;
}

}  // namespace tenvo
