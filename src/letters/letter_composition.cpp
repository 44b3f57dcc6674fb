#include "letters/letter_composition.h"

#include <optional>
#include <vector>

#include "common/accent_folding.h"
#include "common/text.h"
#include "data/row_loops.h"
#include "data/schema.h"
#include "data/statement.h"
#include "letters/author_lookup.h"
#include "letters/fine_calculation.h"
#include "letters/item_document.h"
#include "letters/letter_text.h"
#include "letters/look_ahead.h"
#include "letters/print_file.h"
#include "letters/renewal_link.h"
#include "mail/outgoing_mail.h"
#include "notices/library_sender.h"
#include "notices/step_start.h"
#include "platform/stop_signal.h"
#include "runlog/log_store.h"
#include "runlog/sent_today.h"
#include "selection/work_record.h"
#include "settings/parameter_lookups.h"

namespace tenvo {

namespace {

// Code order whatever the database's collation: the walk relies on a borrower's records coming
// together, and on the tombo order inside them.
const StatementDef kWorkRecords{
    "PABP119",
    "pabp119_work_records",
    "SELECT G01TrnCod, G01DesCont, G01CodChav FROM GST018 WHERE G01TrnCod = ? ORDER BY "
    "G01TrnCod COLLATE \"C\", G01CodChav COLLATE \"C\"",
    StatementKind::Read,
    {"GST018"},
    {text_binding(schema::kG01TrnCod), text_binding(schema::kG01DesCont), text_binding(schema::kG01CodChav)},
    {text_binding(schema::kG01TrnCod)},
    /*in_batches=*/true};

const StatementDef kBorrower{
    "PABP119",
    "pabp119_borrower",
    "SELECT UsbCod, UsbNom, UsbEndElet, UsbTurma FROM EMT011 WHERE UsbCod = ? ORDER BY UsbCod",
    StatementKind::Read,
    {"EMT011"},
    {text_binding(schema::kUsbCod), text_binding(schema::kUsbNom), whole_text_binding(),
     text_binding(schema::kUsbTurma)},
    {text_binding(schema::kUsbCod)}};

const StatementDef kTemplate{
    "PABP119",
    "pabp119_template",
    "SELECT CarNro, CadDescric, CadNroSeq FROM ABT0311 WHERE CarNro = ? ORDER BY CarNro, "
    "CadNroSeq",
    StatementKind::Read,
    {"ABT0311"},
    {small_int_binding(3), text_binding(schema::kCadDescric), small_int_binding()},
    {small_int_binding(3)}};

constexpr char kLineEnd[] = "\r\n";

// The values of one call: its arguments and what it prepared before the walk.
struct Run {
  explicit Run(Database& database)
      : db(database), console(database.console()), look_ahead(database), cancel(database) {}

  Database& db;
  Console& console;
  MailKind kind = MailKind::Overdue;
  int overdue_letter_number = 0;
  std::string form_type;
  SmtpAccount account;

  LetterSettings letter;  // what every letter of the call shares
  // Read once at the start of the call, as they are the same for every letter of it.
  std::vector<std::string> template_lines;  // overdue notices: the letter template's lines as read
  FineDaySettings fine_days;
  std::string date_stamp;
  std::string start_time;  // hhmm
  int entry_counter = 0;
  std::string city;
  std::string crb_number;
  std::string sender_address;
  std::string sender_display_name;
  PrintFile print_file;
  LetterLookAhead look_ahead;
  MailRun* mail_run = nullptr;
  SentToday sent_today;  // what an earlier run of today sent; a letter all of whose items went is skipped
  OutgoingMail* mail = nullptr;  // the call's mail, whose outcomes come in letter order
  CancelFlag cancel;
  NoticeOutcome outcome;
};

// The letter under way: what its lookups found, and the run-log entries its items get once it was sent.
struct Letter {
  LetterInputs inputs;
  std::string recipient_name;      // folded, for the mail
  std::string recipient_address;   // as read, whole
  std::vector<std::string> items;  // "Tombo <tombo>. Usuário <code>", the start of each item's entry
};

// Lines separated by CR LF; the last line has no line end.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += kLineEnd;
    text += lines[i];
  }
  return text;
}

// A letter's run-log entries under the next keys of this call, stored together.
void write_entries(Run& run, const std::vector<std::string>& values) {
  write_letter_entries(run.db, run.date_stamp, kind_info(run.kind).entry_kind, run.start_time,
                       run.entry_counter, values);
}

// The values fixed for the whole call, taken before the walk: the clock, the purge, the settings, the
// parameter row, the letter template, the fine's day settings and the header line.
void prepare(Run& run, const NoticeRun& notice, const Clock& clock) {
  const StepStart start = begin_step(run.db, clock);
  run.date_stamp = start.date_stamp;
  run.start_time = start.start_time;
  run.outcome.purged = start.purged;

  read_database_setting(run.db, "WEB-ENDAPP", run.letter.web_address_base);
  std::string language;
  read_database_setting(run.db, "LINGUAGEMW", language);
  run.letter.page_suffix = trim(language) == ".NET" ? ".aspx" : "";

  run.letter.registered_name = notice.registered_name;

  const LibraryParameters library = read_library_parameters(run.cancel);
  run.city = fold_accents(library.city);
  run.letter.responsible = responsible_or_library(fold_accents(library.responsible));
  run.crb_number = library.crb_number;
  run.sender_address = library.sender_address;

  run.sender_display_name =
      sender_name(run.kind, run.letter.registered_name, run.letter.responsible, run.crb_number);
  run.letter.header_line = letter_header_line(run.city, start.moment.date);

  // Each letter polls for the template's rows as it takes them, as if it read them itself.
  if (kind_info(run.kind).uses_template) {
    Statement letter_template(run.db, kTemplate);
    letter_template.set(1, static_cast<long long>(run.overdue_letter_number));
    for (int result = letter_template.fetch_first(); result == kResultOk;
         result = letter_template.fetch_next())
      run.template_lines.push_back(letter_template.text(2));
    letter_template.close();
  }
  run.fine_days = read_fine_day_settings(run.db);

  start_print_file(run.print_file, notice.print_folder, run.mail_run->folder.path(), run.date_stamp,
                   run.start_time, kind_info(run.kind).entry_kind, run.console);
}

Lookup borrower_lookup(const std::string& borrower_code) {
  return {&kBorrower, {borrower_code}};
}

// What one item's fine, title and author ask of its document, in one lookup.
ItemDocumentRequest item_document_request(const Run& run, const WorkRecord& record) {
  return {record.document_number,
          fine_holidays(run.fine_days, at_midnight(record.due_date), at_midnight(run.letter.emission_date),
                        record.loan_period_type),
          reads_linked_author(run.form_type)};
}

// The lookups a letter makes before its items: the borrower (the template was read with the call).
std::vector<Lookup> opening_lookups(const std::string& borrower_code) {
  return {borrower_lookup(borrower_code)};
}

// The lookups of one item: its document row, which gives the fine, the title and the author.
std::vector<Lookup> item_lookups(const Run& run, const WorkRecord& record) {
  return {item_document_lookup(item_document_request(run, record))};
}

// A letter starts at the current work record: its lookups, and those of the letters after it that the
// walk already holds, go ahead.
void look_ahead_for_letter(Run& run, const Statement& records, const WorkRecord& first) {
  // The held rows from the current one on, cut into letters: of each, its borrower and first items.
  std::vector<std::pair<std::string, std::vector<WorkRecord>>> letters{{first.borrower_code, {first}}};
  for (size_t index = 1; index <= records.held_rows_after(); ++index) {
    const WorkRecord next = WorkRecord::read(records.held_text(index, 3), records.held_text(index, 2));
    if (!same_text(next.borrower_code, letters.back().first)) {
      if (letters.size() > LetterLookAhead::kLettersAhead) break;
      letters.push_back({next.borrower_code, {}});
    }
    std::vector<WorkRecord>& items = letters.back().second;
    if (items.size() < LetterLookAhead::kItemsTogether) items.push_back(next);
  }
  run.look_ahead.begin_letter([&](size_t j) -> std::optional<LetterLookups> {
    if (j >= letters.size()) return std::nullopt;
    LetterLookups lookups{opening_lookups(letters[j].first), {}};
    for (const WorkRecord& record : letters[j].second) lookups.items.push_back(item_lookups(run, record));
    return lookups;
  });
}

// A new letter for a borrower: the borrower and, for an overdue notice, the template lines the call read,
// each polled for as a row read here would be (so a cancel leaves the first line only, as it leaves
// every loop at its first pass).
void start_letter(Run& run, const std::string& borrower_code, Letter& letter) {
  letter = Letter{};
  letter.inputs.borrower_code = borrower_code;

  Statement borrower(run.db, kBorrower);
  bind(borrower, borrower_lookup(borrower_code));
  letter.inputs.borrower_found = first_row(borrower, run.cancel, [&] {
    letter.inputs.recipient_name = borrower.text(2);
    letter.recipient_name = fold_accents(borrower.text(2));
    letter.recipient_address = borrower.text(3);
    letter.inputs.class_name = borrower.text(4);
  });

  if (kind_info(run.kind).uses_template) {
    for (const std::string& line : run.template_lines) {
      letter.inputs.template_lines.push_back(line);
      cancel_poll(run.cancel);
      if (run.cancel.set) break;
    }
  }
}

// The late count and fine of one record, its title and author, and its pending entry.
void add_item(Run& run, const WorkRecord& record, Letter& letter) {
  run.look_ahead.before_item(letter.items.size(), item_lookups(run, record));
  LetterItem item;
  item.tombo = record.tombo;
  item.due_date = record.due_date;
  double value_per_unit = 0;
  const ItemDocument document = read_item_document(run.db, item_document_request(run, record));
  calculate_fine(run.db, run.fine_days, document, record.fine_factor, at_midnight(record.due_date),
                 at_midnight(run.letter.emission_date), record.loan_period_type, item.late_count, item.fine,
                 value_per_unit);

  // The title's row polls once the author is found, as its own lookup's row did.
  item.document_found = document.found;
  if (document.found) {
    item.title = document.title;
    find_author(run.db, record.document_number, run.form_type, document, item.author);
    cancel_poll(run.cancel);
  }
  letter.inputs.items.push_back(item);

  letter.items.push_back("Tombo " + right_aligned(record.tombo, 6) + ". Usuário " +
                         pad_right(letter.inputs.borrower_code, schema::kUsbCod));
}

// One entry per item of the letter, each ending in ": " and the outcome, added to the letter's
// entries. Of a letter finished after a cancel only the first, as every loop of a cancelled call makes
// a single pass.
void add_item_entries(std::vector<std::string>& entries, const std::vector<std::string>& items,
                      const std::string& outcome, bool cancelled) {
  for (const std::string& item : items) {
    entries.push_back(item + ": " + outcome);
    if (cancelled) break;
  }
}

// A letter that cannot go by mail to its borrower goes into the print file, when there is one; its
// entries follow the letter's others.
void print_when_due(Run& run, std::vector<std::string>& entries, const std::vector<std::string>& items,
                    const std::vector<std::string>& lines, const std::string& address,
                    const MailResult& mail, bool cancelled) {
  if (goes_on_paper(address, mail) && print_letter(run.print_file, lines)) {
    add_item_entries(entries, items, "carta impressa", cancelled);
  }
}

// Closing lines and the mail; the run-log entries of its outcome are written once it has one, in letter
// order. A blank address sends nothing; a letter all of whose items went today is skipped, without entry.
void finish_and_send(Run& run, Letter& letter) {
  if (run.sent_today.all_items_sent(letter.items)) {
    run.outcome.already_sent.push_back({.borrower_code = trim(letter.inputs.borrower_code),
                                        .name = trim(letter.inputs.recipient_name),
                                        .addresses = trim(letter.recipient_address),
                                        .code = 0,
                                        .reason = ""});
    return;
  }
  std::vector<std::string> lines = letter_lines(run.letter, letter.inputs);
  const std::string borrower_code = letter.inputs.borrower_code;
  const std::string subject = kind_info(run.kind).subject;
  const bool cancelled = run.cancel.set;

  if (is_blank(letter.recipient_address)) {
    run.outcome.without_address.push_back(trim(borrower_code));
    run.mail->in_turn([&run, items = std::move(letter.items), lines = std::move(lines),
                       address = letter.recipient_address,
                       cancelled] {
      std::vector<std::string> entries;
      print_when_due(run, entries, items, lines, address, {}, cancelled);
      write_entries(run, entries);
    });
    return;
  }
  MailMessage message;
  message.to_list = letter.recipient_address;
  message.to_name = letter.recipient_name;
  message.subject = subject;
  message.text = join_lines(lines);
  message.sender_name = run.sender_display_name;
  message.sender_address = run.sender_address;
  run.mail->label_next(kind_info(run.kind).entry_kind, borrower_code);
  run.mail->send(
      message,
      [&run, items = std::move(letter.items), lines = std::move(lines), address = letter.recipient_address,
       name = letter.inputs.recipient_name, borrower_code, cancelled](const MailResult& mail) {
        std::vector<std::string> entries;
        if (mail.sent()) {
          ++run.outcome.sent;
          add_item_entries(entries, items, address, cancelled);
        } else {
          ++run.outcome.failed;
          run.outcome.failures.add(mail.code, mail.error_text);
          run.outcome.failed_letters.push_back(
              {trim(borrower_code), trim(name), trim(address), mail.code, trim(mail.error_text)});
          entries.push_back("Usuário " + trim(borrower_code) + ": Erro e-mail: " + trim(mail.error_text) +
                            ". Cod: " + std::to_string(mail.code));
        }
        print_when_due(run, entries, items, lines, address, mail, cancelled);
        write_entries(run, entries);
      });
}

}  // namespace

NoticeOutcome compose_letters(Database& db, const NoticeRun& notice, const SmtpAccount& account,
                              MailRun& mail_run, const Clock& clock) {
  Run run(db);
  run.kind = notice.kind;
  run.overdue_letter_number = notice.overdue_letter_number;
  run.letter.emission_date = notice.emission_date;
  run.letter.kind = notice.kind;
  run.letter.with_fines = notice.with_fines;
  run.letter.with_link = notice.with_link;
  run.form_type = notice.form_type;
  run.account = account;
  run.mail_run = &mail_run;
  prepare(run, notice, clock);
  if (!notice.send_again)
    run.sent_today = SentToday::read(db, run.date_stamp, kind_info(run.kind).entry_kind);
  OutgoingMail mail(mail_run, account);
  run.mail = &mail;

  bool any_record = false;
  Letter letter;
  Statement records(db, kWorkRecords);
  records.set(1, notice.transaction_code);
  for_each_row(records, run.cancel, [&] {
    const WorkRecord record = WorkRecord::read(records.text(3), records.text(2));
    db.console().status_message("Tombo " + std::to_string(record.tombo));
    if (!any_record || !same_text(record.borrower_code, letter.inputs.borrower_code)) {
      // The entries of the letters whose mail ended go first, then the next letters' lookups, so that
      // the server answers both while the letter before is mailed; none of the lookups reads the run log.
      run.mail->hand_over_ended();
      look_ahead_for_letter(run, records, record);
      if (any_record) {
        run.look_ahead.send_now();
        finish_and_send(run, letter);
      }
      start_letter(run, record.borrower_code, letter);
      any_record = true;
    }
    add_item(run, record, letter);
  });
  // After a stop signal the letter under way is not handed over: it would go with only some of its
  // items, and a later run sends it whole.
  if (any_record && !stop_requested()) finish_and_send(run, letter);
  // The mails put off are not offered again after a cancel, which may also come while they wait.
  mail.finish([&run] {
    cancel_poll(run.cancel);
    return run.cancel.set;
  });
  finish_print_file(run.print_file);
  if (run.print_file.letters > 0 && !run.print_file.given_up)
    run.outcome.print_file_path = run.print_file.path;
  run.outcome.printing = !run.print_file.folder.empty();
  run.outcome.printed = run.print_file.letters;
  run.look_ahead.finish();
  // The call returns with its entries committed.
  db.confirm_writes();
  db.note_letters(run.outcome.sent + run.outcome.failed);
  return run.outcome;
}

}  // namespace tenvo
