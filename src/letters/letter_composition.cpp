#include "letters/letter_composition.h"

#include <cstdio>
#include <vector>

#include "common/text.h"
#include "data/schema.h"
#include "data/statement.h"
#include "letters/author_lookup.h"
#include "letters/fine_calculation.h"
#include "letters/print_file.h"
#include "letters/renewal_link.h"
#include "mail/mail_folder.h"
#include "mail/mail_sender.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "run/run_summary.h"
#include "runlog/log_purge.h"
#include "runlog/log_store.h"
#include "settings/parameter_lookups.h"
#include "settings/settings_file.h"

namespace tenvo {

namespace {

const StatementDef kParameters{
    "PABP119",
    "pabp119_parameters",
    "SELECT ParCod, ParNomCida, ParNomRepo, ParNroCRB, ParDesEndE FROM CPT005 WHERE "
    "ParCod = 1 ORDER BY ParCod",
    StatementKind::Read,
    {"CPT005"},
    {small_int_binding(), text_binding(schema::kParNomCida), text_binding(schema::kParNomRepo),
     text_binding(schema::kParNroCRB), text_binding(schema::kParDesEndE)},
    {}};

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
    {text_binding(schema::kUsbCod), text_binding(schema::kUsbNom), text_binding(schema::kUsbEndElet),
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

const StatementDef kDocument{"PABP119",
                             "pabp119_document",
                             "SELECT DocNro, DocDesL1Ti FROM T0008 WHERE DocNro = ? ORDER BY DocNro",
                             StatementKind::Read,
                             {"T0008"},
                             {integer_binding(6), text_binding(schema::kDocDesL1Ti)},
                             {integer_binding(6)}};

constexpr char kOverdue[] = "M-ATRA";
constexpr char kLineEnd[] = "\r\n";
constexpr size_t kTitleWidth = 50;
constexpr size_t kAuthorWidth = 70;

// The values of one call: its arguments and what it prepared before the walk.
struct Run {
  int overdue_letter_number = 0;
  Date emission_date;
  std::string notice_kind;
  bool overdue = false;
  bool with_fines = false;
  bool with_link = false;
  std::string form_type;
  std::string authentication;
  std::string smtp_user;
  std::string smtp_password;
  std::string smtp_server;
  int smtp_port = 0;

  std::string date_stamp;
  std::string start_time;  // hhmm
  int entry_counter = 0;
  std::string web_address_base;
  std::string page_suffix;
  std::string registered_name;
  std::string city;
  std::string responsible;
  std::string crb_number;
  std::string sender_address;
  std::string sender_display_name;
  std::string header_line;
  PrintFile print_file;
  CancelFlag cancel;
};

// The letter under way: one borrower's items, and the run-log entries they get once it was sent.
struct Letter {
  std::string borrower_code;  // 14 characters
  std::string recipient_name;
  std::string recipient_address;  // as read, 50 characters
  std::vector<std::string> lines;
  double fine_total = 0;
  std::vector<std::string> items;  // "Tombo <tombo>. Usuário <code>", the start of each item's entry
  size_t items_ahead = 0;          // items whose lookups were sent ahead with the letter's first ones
};

// One work record as loan selection laid it out.
struct WorkRecord {
  std::string borrower_code;
  std::string tombo;  // 6 characters, right-aligned
  Date due_date;
  long long document_number = 0;
  double fine_factor = 0;
  std::string loan_period_type;
};

// The fields of a work record from its key and body.
WorkRecord parse_work_record(const std::string& key, const std::string& body) {
  WorkRecord record;
  record.borrower_code = substr_chars(key, 0, schema::kUsbCod);
  record.tombo = substr_chars(key, 14, 6);
  parse_date_text(substr_chars(body, 10, 10), record.due_date);
  record.document_number = text_to_integer(substr_chars(body, 20, 6));
  record.fine_factor = text_to_number(substr_chars(body, 26, 3));
  record.loan_period_type = substr_chars(body, 29, 1);
  return record;
}

std::string two_digits(int number) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", number % 100);
  return text;
}

std::string four_digits(int number) {
  char text[8];
  std::snprintf(text, sizeof text, "%04d", number % 10000);
  return text;
}

// Lines separated by CR LF; the last line has no line end.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += kLineEnd;
    text += lines[i];
  }
  return text;
}

// One run-log entry under the next key of this call.
void write_entry(Run& run, const std::string& value) {
  ++run.entry_counter;
  write_counted_entry(run.date_stamp, pad_right(run.notice_kind, 6), run.start_time, run.entry_counter,
                      value);
}

// The values fixed for the whole call, taken before the walk: the clock, the purge, the settings, the
// parameter row and the header line.
void prepare(Run& run) {
  const DateTime start = now();
  format_date_stamp(start.date, run.date_stamp);
  run.start_time = two_digits(start.hour) + two_digits(start.minute);

  purge_run_log(date_from_parts(1990, 1, 1), add_days(start.date, -60));

  read_database_setting("WEB-ENDAPP", run.web_address_base);
  std::string language;
  read_database_setting("LINGUAGEMW", language);
  run.page_suffix = trim(language) == ".NET" ? ".aspx" : "";

  run.registered_name = registered_name();

  Statement parameters(kParameters);
  first_row(parameters, run.cancel, [&] {
    run.city = fold_accents(parameters.text(2));
    run.responsible = fold_accents(parameters.text(3));
    run.crb_number = parameters.text(4);
    run.sender_address = parameters.text(5);
  });
  if (is_blank(run.responsible)) run.responsible = "Biblioteca ";

  run.sender_display_name =
      trim(run.registered_name) + ". " + trim(run.responsible) + " CRB: " + trim(run.crb_number);
  run.header_line = run.city + ", " + right_aligned(start.date.day, 2) + " de " +
                    trim(month_name(start.date)) + " de " + four_digits(start.date.year);

  start_print_file(run.print_file, run.date_stamp, run.start_time, run.notice_kind);
}

// Most items of one letter whose lookups go ahead together; the rest go one item at a time.
constexpr size_t kItemsAhead = 16;

// Sends the fine, title and author lookups of one item ahead, so that they share one round trip.
void send_item_lookups_ahead(const Run& run, const WorkRecord& record) {
  send_fine_lookup_ahead(record.document_number, at_midnight(record.due_date), at_midnight(run.emission_date),
                         record.loan_period_type);
  Statement document(kDocument, kSendAheadOnly);
  document.set(1, record.document_number);
  document.send_ahead();
  send_author_lookup_ahead(record.document_number, run.form_type);
}

// Sends the lookups of the letter that starts at the current work record ahead: the borrower, the
// template and those of each of its items that the walk already holds, so that they all share one round
// trip; the lookups themselves run as before. What the letter before left unused is dropped first.
// Returns how many items went.
size_t send_letter_lookups_ahead(const Run& run, const Statement& records, const WorkRecord& first) {
  drop_answers_ahead();
  Statement borrower(kBorrower, kSendAheadOnly);
  borrower.set(1, first.borrower_code);
  borrower.send_ahead();
  if (run.overdue) {
    Statement letter_template(kTemplate, kSendAheadOnly);
    letter_template.set(1, static_cast<long long>(run.overdue_letter_number));
    letter_template.send_ahead();
  }
  send_item_lookups_ahead(run, first);
  size_t items = 1;
  for (size_t after = 1; after <= records.held_rows_after() && items < kItemsAhead; ++after) {
    const WorkRecord next = parse_work_record(records.held_text(after, 3), records.held_text(after, 2));
    if (!same_text(next.borrower_code, first.borrower_code)) break;
    send_item_lookups_ahead(run, next);
    ++items;
  }
  return items;
}

// Header, PARA block and opening lines of a new letter for a borrower.
void start_letter(Run& run, const std::string& borrower_code, Letter& letter) {
  letter = Letter{};
  letter.lines.push_back(run.header_line);

  Statement borrower(kBorrower);
  borrower.set(1, borrower_code);
  first_row(borrower, run.cancel, [&] {
    letter.recipient_name = fold_accents(borrower.text(2));
    letter.recipient_address = borrower.text(3);
    const std::string class_name = borrower.text(4);
    letter.lines.push_back("");
    letter.lines.push_back("PARA " + letter.recipient_name);
    if (!is_blank(class_name)) letter.lines.push_back(class_name);
    letter.lines.push_back("");
  });

  if (run.overdue) {
    bool any_line = false;
    Statement letter_template(kTemplate);
    letter_template.set(1, static_cast<long long>(run.overdue_letter_number));
    for_each_row(letter_template, run.cancel, [&] {
      any_line = true;
      letter.lines.push_back(fold_accents(letter_template.text(2)));
    });
    if (!any_line) letter.lines.push_back("Informe sobre material em atraso.");
  } else {
    letter.lines.push_back("Informe sobre vencimento de documentos na data " +
                           short_date_text(run.emission_date));
    letter.lines.push_back("");
  }

  letter.fine_total = 0;
  letter.borrower_code = borrower_code;
}

// The late count and fine of one record, its title, author and due lines, and its pending entry.
void add_item(Run& run, const WorkRecord& record, Letter& letter) {
  if (letter.items.size() >= letter.items_ahead) send_item_lookups_ahead(run, record);
  long long late_count = 0;
  double fine = 0;
  double value_per_unit = 0;
  calculate_fine(record.document_number, record.fine_factor, at_midnight(record.due_date),
                 at_midnight(run.emission_date), record.loan_period_type, late_count, fine, value_per_unit);
  letter.fine_total += fine;

  const std::string tombo = trim(record.tombo);
  Statement document(kDocument);
  document.set(1, record.document_number);
  first_row(document, run.cancel, [&] {
    std::string author;
    find_author(record.document_number, run.form_type, author);
    const std::string title = trim(cut(fold_accents(document.text(2)), kTitleWidth));
    author = trim(cut(fold_accents(author), kAuthorWidth));
    letter.lines.push_back("* Tombo: " + tombo + ". Titulo: " + title);
    letter.lines.push_back("- Autor: " + author);
  });

  if (run.overdue) {
    std::string due_line =
        "- Dev. prevista: " + short_date_text(record.due_date) + ".  Atraso: " + std::to_string(late_count);
    due_line += run.with_fines ? ". Multa: " + decimal_comma(fine) : ".";
    letter.lines.push_back(due_line);
  }

  letter.items.push_back("Tombo " + pad_left(tombo, 6) + ". Usuário " +
                         pad_right(letter.borrower_code, schema::kUsbCod));
}

// One entry per item of the letter, each ending in ": " and the outcome. After a cancel only the first, as
// every loop of a cancelled call makes a single pass.
void write_item_entries(Run& run, const Letter& letter, const std::string& outcome) {
  for (const std::string& item : letter.items) {
    write_entry(run, item + ": " + outcome);
    if (run.cancel.set) break;
  }
}

// Closing lines, the mail, and the run-log entries of the outcome; a blank address sends nothing. A
// letter that cannot go by mail to its borrower goes into the print file, when there is one.
void finish_and_send(Run& run, Letter& letter) {
  letter.lines.push_back("");
  if (run.with_fines) {
    letter.lines.push_back("Valor total multa: " + trim(number_picture(letter.fine_total, "999,999.99")));
  }
  if (run.with_link) {
    std::string renewal_code;
    apply_renewal_code(letter.borrower_code, "C", renewal_code);
    letter.lines.push_back("");
    letter.lines.push_back("Endereço para renovação: " + trim(run.web_address_base) + "hmih068" +
                           run.page_suffix + "?AV," + renewal_code);
    letter.lines.push_back("");
  }
  std::string reference_date;
  format_date_text(run.emission_date, reference_date);
  letter.lines.push_back("Data utilizada como referência: " + reference_date);
  letter.lines.push_back("");
  letter.lines.push_back("Atenciosamente,");
  letter.lines.push_back(run.responsible);
  letter.lines.push_back(run.registered_name);

  const std::string subject = run.overdue ? "Aviso de atraso" : "Aviso de vencimento";

  int mail_result = 0;
  if (!is_blank(letter.recipient_address)) {
    const std::vector<std::string> attachments(kAttachmentSlots, std::string());
    std::string error_text;
    label_next_mail(run.notice_kind, letter.borrower_code);
    send_mail(letter.recipient_address, letter.recipient_name, "", subject, join_lines(letter.lines),
              attachments, run.smtp_server, run.smtp_port, run.authentication, run.smtp_user,
              run.smtp_password, run.sender_display_name, run.sender_address, "N", mail_result, error_text);
    note_mail(notice_step(run.notice_kind), mail_result == 0);
    if (mail_result == 0) {
      write_item_entries(run, letter, letter.recipient_address);
    } else {
      write_entry(run, "Usuário " + trim(letter.borrower_code) + ": Erro e-mail: " + trim(error_text) +
                           ". Cod: " + std::to_string(mail_result));
    }
  } else {
    note_no_address(letter.borrower_code);
  }
  if (goes_on_paper(letter.recipient_address, mail_result) && print_letter(run.print_file, letter.lines)) {
    write_item_entries(run, letter, "carta impressa");
  }
  letter.items.clear();
}

}  // namespace

void compose_letters(int overdue_letter_number, const Date& emission_date, const std::string& notice_kind,
                     const std::string& fine_flag, const std::string& form_type,
                     const std::string& authentication, const std::string& smtp_user,
                     const std::string& smtp_password, const std::string& smtp_server, int smtp_port,
                     const std::string& link_flag, const std::string& transaction_code) {
  Run run;
  run.overdue_letter_number = overdue_letter_number;
  run.emission_date = emission_date;
  run.notice_kind = notice_kind;
  run.overdue = same_text(notice_kind, kOverdue);
  run.with_fines = same_text(fine_flag, "S");
  run.with_link = same_text(link_flag, "S");
  run.form_type = form_type;
  run.authentication = authentication;
  run.smtp_user = smtp_user;
  run.smtp_password = smtp_password;
  WipeAtExit wipe_password{run.smtp_password};
  run.smtp_server = smtp_server;
  run.smtp_port = smtp_port;
  prepare(run);

  bool any_record = false;
  Letter letter;
  Statement records(kWorkRecords);
  records.set(1, transaction_code);
  for_each_row(records, run.cancel, [&] {
    const WorkRecord record = parse_work_record(records.text(3), records.text(2));
    console().status_message("Tombo " + trim(record.tombo));
    if (!any_record || !same_text(record.borrower_code, letter.borrower_code)) {
      // The next letter's lookups go first, so that the server answers them while the letter before is
      // mailed; only the run log is written in between, which none of them reads.
      const size_t items_ahead = send_letter_lookups_ahead(run, records, record);
      if (any_record) {
        flush_ahead();
        finish_and_send(run, letter);
      }
      start_letter(run, record.borrower_code, letter);
      letter.items_ahead = items_ahead;
      any_record = true;
    }
    add_item(run, record, letter);
  });
  if (any_record) finish_and_send(run, letter);
  finish_print_file(run.print_file);
  if (!run.print_file.folder.empty()) note_printed(run.print_file.letters);
  drop_answers_ahead();
  // The call returns with its entries committed.
  confirm_writes();
}

}  // namespace tenvo
