#include "run/run_driver.h"

#include "birthday/birthday_run.h"
#include "common/date.h"
#include "common/date_texts.h"
#include "common/text.h"
#include "data/row_loops.h"
#include "data/schema.h"
#include "data/statement.h"
#include "letters/letter_composition.h"
#include "mail/mail_run.h"
#include "notices/step_start.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/stop_signal.h"
#include "platform/workstation.h"
#include "report/report_mail.h"
#include "run/connect_step.h"
#include "run/mail_settings_of.h"
#include "run/run_guard.h"
#include "runlog/log_store.h"
#include "selection/business_calendar.h"
#include "selection/loan_selection.h"
#include "settings/parameter_lookups.h"
#include "settings/setting_registry.h"
#include "settings/settings_check.h"
#include "settings/settings_file.h"

namespace tenvo {

namespace {

const StatementDef kDayFlags{"PABP330",
                             "pabp330_day_flags",
                             "SELECT ParCod, ParIndSaba, ParIndFeri, ParIndDomi FROM CPT005 WHERE ParCod = 1 "
                             "ORDER BY ParCod",
                             StatementKind::Read,
                             {"CPT005"},
                             {small_int_binding(), text_binding(schema::kParIndSaba),
                              text_binding(schema::kParIndFeri), text_binding(schema::kParIndDomi)},
                             {}};

// Lines come in line-number order so that the greeting reads the same on every database.
const StatementDef kBirthdayLines{
    "PABP330",
    "pabp330_birthday_lines",
    "SELECT CarNro, CadDescric, CadNroSeq FROM ABT0311 WHERE CarNro = ? "
    "ORDER BY CarNro, CadNroSeq",
    StatementKind::Read,
    {"ABT0311"},
    {small_int_binding(3), text_binding(schema::kCadDescric), small_int_binding()},
    {small_int_binding(3)}};

// The driver writes at most one entry per run, always with the counter 000001.
void early_end_entry(Database& db, RunSummary& summary, const std::string& date_stamp,
                     const std::string& text) {
  summary.note_early_end(text);
  std::string value = text;
  access_run_log(db, kLogInsert, schema::kRunLogTable, date_stamp + "_D-ERRO_000001", value);
}

// What a notice step did goes into the run's summary and its morning report.
void note_notices(RunSummary& summary, NightReport& report, MailKind step, const NoticeOutcome& outcome) {
  report.note_step({.kind = step,
                    .sent = outcome.sent,
                    .failed = outcome.failed,
                    .failed_letters = outcome.failed_letters,
                    .already_sent = outcome.already_sent,
                    .without_address = outcome.without_address,
                    .print_file_path = outcome.print_file_path});
  summary.note_purged(outcome.purged);
  summary.note_mails(step, outcome.sent, outcome.failed);
  summary.note_already_sent(step, static_cast<long>(outcome.already_sent.size()));
  summary.note_failures(step, outcome.failures);
  for (const std::string& borrower_code : outcome.without_address) summary.note_no_address(borrower_code);
  if (outcome.printing) summary.note_printed(outcome.printed);
}

// A birthday step's outcome as the summary and the report take a notice step's: greetings have no print
// file, and a borrower without an address is never selected.
NoticeOutcome as_notice_outcome(const GreetingsOutcome& greetings) {
  NoticeOutcome outcome;
  outcome.sent = greetings.sent;
  outcome.failed = greetings.failed;
  outcome.failures = greetings.failures;
  outcome.purged = greetings.purged;
  outcome.failed_letters = greetings.failed_letters;
  outcome.already_sent = greetings.already_sent;
  return outcome;
}

int letter_number(const std::string& settings, size_t from) {
  return static_cast<int>(text_to_number(substr_chars(settings, from, 3)));
}

}  // namespace

std::string birthday_letter_text(CancelFlag& cancel, int letter) {
  std::string text;
  bool any = false;
  Statement lines(*cancel.db, kBirthdayLines);
  lines.set(1, static_cast<long long>(letter));
  for_each_row(lines, cancel, [&] {
    any = true;
    text = trim(text) + lines.text(2) + "\r\n";
  });
  if (!any) text = "Parabéns pelo seu aniversário\r\n";
  return text;
}

namespace {

// A settings file that is there but cannot be read would read as blank: a run without its own login
// and with the default mail security. Such a run ends before it contacts anything. False then. A
// missing file is a warning, and the summary says so.
bool settings_file_usable(Console& console, RunSummary& summary) {
  std::string path;
  std::string reason;
  switch (check_settings_file(path, reason)) {
    case SettingsFileState::Readable:
      return true;
    case SettingsFileState::Missing:
      console.message_line("Aviso: arquivo QUORBELA.INI não encontrado na pasta " + settings_folder() +
                           "; todas as chaves ficam em branco.");
      summary.note_settings_file_missing();
      return true;
    case SettingsFileState::Unreadable:
      break;
  }
  console.error_box("Arquivo de configuração " + path + " não pode ser lido: " + reason +
                    ". Execução encerrada.");
  return false;
}

// The values of the settings file are checked before anything is contacted: the warnings are shown,
// and a value outside what its key accepts ends the run. False then.
bool settings_accepted(Console& console, const Settings& settings) {
  const SettingsCheck check = check_settings(settings);
  for (const std::string& warning : check.warnings) console.message_line("Aviso: " + warning);
  for (size_t k = 0; k < check.refusals.size(); ++k) {
    console.error_box(check.refusals[k] + (k + 1 == check.refusals.size() ? " Execução encerrada." : ""));
  }
  return check.refusals.empty();
}

int run_steps(RunContext& context, const std::string& connection_mode, const std::string& mail_folder) {
  Database& db = context.database;
  CancelFlag& cancel = context.cancel;
  cancel.set = false;
  RunSummary& summary = context.summary;

  if (!settings_file_usable(context.console, summary)) return kExitEarlyEnd;
  read_settings(context.settings);
  const Settings& settings = context.settings;
  if (!settings_accepted(context.console, settings)) return kExitUsage;

  // 1. Run date and date stamp.
  const DateTime start = context.clock.now();
  const Date run_date = start.date;
  summary.note_run_start(start);
  std::string date_stamp;
  format_date_stamp(run_date, date_stamp);

  // 2-3. Connection: "XBASE" or an empty kind connects on first use with the default credentials;
  // any other kind logs in with the settings-file credentials. Either way the database gets the
  // installation's answer time ("BANCO-TEMPO") before it is first asked anything.
  db.set_answer_time(settings.database_answer_seconds);
  int connection_error = 0;
  if (connection_mode == "WIN" && settings.login.own_login()) {
    log_in_to_database(db, context.settings.login, connection_error);
  }
  // Nothing later needs the stored credentials.
  context.settings.login.forget();
  if (connection_error != 0) {
    early_end_entry(db, summary, date_stamp,
                    "Falha na conexao com banco de dados. Erro=" + right_aligned(connection_error, 4));
    return kExitEarlyEnd;
  }

  // 4. Schema version.
  std::string version_text;
  const int version = read_schema_version(db, version_text);
  if (version != kRequiredSchemaVersion) {
    early_end_entry(
        db, summary, date_stamp,
        "Conflito de versões: Aplicação na versão 16. Banco na versão " + std::to_string(version));
    return kExitEarlyEnd;
  }

  // 5. Notice settings: overdue letter (1-3), reminder mode (4), birthday letter (5-7).
  std::string notice_settings;
  read_database_setting(db, "AVISOS-AUT", notice_settings);
  const int overdue_letter = letter_number(notice_settings, 0);
  const std::string reminder_mode = upper_latin(substr_chars(notice_settings, 3, 1));
  const int birthday_letter = letter_number(notice_settings, 4);

  // 6. The birthday letter may not be the overdue letter.
  if (birthday_letter > 0 && birthday_letter == overdue_letter) {
    early_end_entry(db, summary, date_stamp, "Número da carta de aniversário é igual ao da carta de atraso.");
    return kExitEarlyEnd;
  }

  // 7. SMTP parameters and form type, read whatever runs follow.
  const SmtpAccount account = read_smtp_account(db);
  // The run's mail, shared by its steps: giving up on the server and the rate cap span the run.
  MailRun& mail = context.mail.emplace(mail_settings_of(settings), context.clock, context.events,
                                       context.gate, mail_folder);
  std::string form_type = " ";
  read_form_type(db, form_type);

  // 8. Transaction code: the workstation name, trimmed, first 16 characters.
  const std::string transaction_code = cut(trim(workstation_name(128)), 16);
  // One run at a time per workstation: a second one would clear and refill this run's work records.
  if (!take_run_guard(db, summary, date_stamp, transaction_code)) return kExitEarlyEnd;
  summary.note_notice_runs(transaction_code);
  check_run_log_key(db);
  NightReport report(start, transaction_code, context.dry_run);

  // One notice step: this workstation's work records cleared and selected anew, then the letters; its
  // outcome goes into the summary, cancelled when a Yes to the cancel prompt came since the step began
  // (cancels_before: the count of Yes answers then).
  const auto notice_step = [&](MailKind step, const Date& emission_date, int lowest_days_late,
                               int highest_days_late, bool with_link, long cancels_before) {
    clear_work_records(db, transaction_code);
    // Once a stop signal has come, a step clears what the step before it selected and goes no further.
    const auto stopped = [&] {
      const bool stop = stop_requested();
      if (stop) summary.note_step_end(step, StepEnd::Cancelled);
      return stop;
    };
    if (stopped()) return;
    select_loans(db, std::string(schema::kUsbCod, ' '), lowest_days_late, highest_days_late, emission_date,
                 kind_info(step).entry_kind, 0, 0, transaction_code);
    if (stopped()) return;
    note_notices(summary, report, step,
                 compose_letters(db,
                                 {.kind = step,
                                  .overdue_letter_number = overdue_letter,
                                  .emission_date = emission_date,
                                  .with_fines = false,
                                  .with_link = with_link,
                                  .form_type = form_type,
                                  .transaction_code = transaction_code,
                                  .registered_name = settings.institution,
                                  .print_folder = settings.print_folder,
                                  .send_again = context.send_again},
                                 account, mail, context.clock));
    summary.note_step_end(step,
                          db.cancels_confirmed() != cancels_before ? StepEnd::Cancelled : StepEnd::Done);
  };

  // 9. Overdue run: loans at least one day late on the run date.
  if (overdue_letter > 0) {
    notice_step(MailKind::Overdue, run_date, 1, 9999, /*with_link=*/false, db.cancels_confirmed());
  }

  // 10. Day flags, read whether a reminder run follows or not.
  // Without the parameter row every kind of day is closed.
  OpenDays open_days;
  {
    Statement flags(db, kDayFlags);
    first_row(flags, cancel, [&] {
      open_days.saturday = open_by_day_flag(flags.text(2));
      open_days.holidays = open_by_day_flag(flags.text(3));
      open_days.sunday = open_by_day_flag(flags.text(4));
    });
  }

  // 11. Reminder run: loans due today ("S") or on the first business day after today ("T").
  if (reminder_mode == "S" || reminder_mode == "T") {
    const long cancels = db.cancels_confirmed();
    Date emission_date = run_date;
    if (reminder_mode == "T") {
      emission_date = add_days(run_date, 1);
      Date first_day = emission_date;
      skip_closed_days(db, first_day, emission_date, open_days);
    }
    notice_step(MailKind::Reminder, emission_date, 0, 0, /*with_link=*/true, cancels);
  }

  // 12. Birthday run: the borrowers whose birthday is the run date.
  // After a stop signal it ends at once, cancelled.
  if (birthday_letter > 0 && stop_requested()) {
    summary.note_step_end(MailKind::Birthday, StepEnd::Cancelled);
  } else if (birthday_letter > 0) {
    const std::string greeting = birthday_letter_text(cancel, birthday_letter);
    const long cancels = db.cancels_confirmed();
    const GreetingsOutcome outcome =
        send_birthday_greetings(db,
                                {.user_type = std::string(schema::kTiuCod, ' '),
                                 .everybody = false,
                                 .first_date = run_date,
                                 .last_date = run_date,
                                 .subject = kind_info(MailKind::Birthday).subject,
                                 .attachments = {},
                                 .letter_text = greeting,
                                 .registered_name = settings.institution,
                                 .send_again = context.send_again},
                                account, mail, context.clock);
    note_notices(summary, report, MailKind::Birthday, as_notice_outcome(outcome));
    summary.note_step_end(MailKind::Birthday,
                          db.cancels_confirmed() != cancels ? StepEnd::Cancelled : StepEnd::Done);
  }

  // The run's trace in the run log, a quiet or cancelled night's too: the summary line as it reads now.
  write_counted_entry(db, date_stamp, kSummaryEntryKind, two_digits(start.hour) + two_digits(start.minute), 1,
                      summary.line());

  // 13. The morning report, once every step's entries are in; none without addresses for it.
  if (!is_blank(settings.report_addresses)) {
    send_night_report(db, report, summary.line(), settings.report_addresses, account, mail, context.clock);
  }
  return kExitNormal;
}

}  // namespace

int perform_run(RunContext& context, const std::string& connection_mode, const std::string& mail_folder) {
  const int status = run_steps(context, connection_mode, mail_folder);
  // The last run-log entries may still be on their way: the run is over once they are committed.
  context.database.confirm_writes();
  return status;
}

}  // namespace tenvo
