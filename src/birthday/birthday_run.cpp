// The birthday run: purges the old run log, then walks the active borrowers with an address in code
// order and mails the same greeting to each selected one, one run-log entry per mail sent or failed.
#include "birthday/birthday_run.h"

#include <string>
#include <tuple>
#include <vector>

#include "common/text.h"
#include "data/row_loops.h"
#include "data/schema.h"
#include "data/statement.h"
#include "mail/outgoing_mail.h"
#include "notices/library_sender.h"
#include "notices/step_start.h"
#include "platform/stop_signal.h"
#include "runlog/log_store.h"
#include "runlog/sent_today.h"
#include "settings/parameter_lookups.h"

namespace tenvo {

namespace {

// The user-type code is bound twice: a blank code lets every type through. Code order whatever the
// database's collation, so the entry counters follow the borrower codes.
const StatementDef kBorrowers{
    "PABP310",
    "pabp310_borrowers",
    "SELECT UsbEndElet, TiuCod, UsbIndAtiv, UsbDatNasc, UsbNom, UsbCod FROM EMT011 WHERE (TiuCod = ? or "
    "(char_length(trim(trailing ' ' from ?))=0)) AND (Not (char_length(trim(trailing ' ' from "
    "UsbEndElet))=0)) "
    "AND (UsbIndAtiv = 'S') ORDER BY UsbCod COLLATE \"C\"",
    StatementKind::Read,
    {"EMT011"},
    {whole_text_binding(), text_binding(schema::kTiuCod), text_binding(schema::kUsbIndAtiv), date_binding(),
     text_binding(schema::kUsbNom), text_binding(schema::kUsbCod)},
    {text_binding(schema::kTiuCod), text_binding(schema::kTiuCod)},
    /*in_batches=*/true};

// The empty date lies in no range.
bool within(const Date& day, const Date& first, const Date& last) {
  if (day.empty()) return false;
  const auto key = [](const Date& d) { return std::tie(d.year, d.month, d.day); };
  return key(first) <= key(day) && key(day) <= key(last);
}

}  // namespace

GreetingsOutcome send_birthday_greetings(Database& db, const Greetings& greetings, const SmtpAccount& account,
                                         MailRun& mail_run, const Clock& clock) {
  CancelFlag cancel(db);
  GreetingsOutcome outcome;

  const StepStart start = begin_step(db, clock);
  outcome.purged = start.purged;
  const std::string& date_stamp = start.date_stamp;
  const std::string& start_time = start.start_time;
  const bool everybody = greetings.everybody;
  const std::string entry_kind = everybody ? "IGERAL" : kind_info(MailKind::Birthday).entry_kind;
  int entry_counter = 0;

  const LibraryParameters library = read_library_parameters(cancel);
  const std::string sender =
      sender_name(MailKind::Birthday, greetings.registered_name, library.responsible, library.crb_number);

  MailMessage message;
  message.subject = greetings.subject;
  message.text = greetings.letter_text;
  message.attachments = greetings.attachments;
  message.sender_name = sender;
  message.sender_address = library.sender_address;

  const SentToday sent_today =
      greetings.send_again ? SentToday() : SentToday::read(db, date_stamp, entry_kind);
  OutgoingMail mail(mail_run, account);
  Statement borrowers(db, kBorrowers);
  borrowers.set(1, greetings.user_type);
  borrowers.set(2, greetings.user_type);
  for_each_row(borrowers, cancel, [&] {
    // After a stop signal no further greeting goes.
    if (stop_requested()) return;
    const std::string address = borrowers.text(1);
    const Date birth = borrowers.date(4);
    const std::string name = borrowers.text(5);
    const std::string code = borrowers.text(6);

    if (!everybody && !within(date_from_parts(greetings.first_date.year, birth.month, birth.day),
                              greetings.first_date, greetings.last_date)) {
      return;
    }
    if (sent_today.greeted(code)) {
      outcome.already_sent.push_back({.borrower_code = trim(code),
                                      .name = trim(name),
                                      .addresses = trim(address),
                                      .code = 0,
                                      .reason = ""});
      return;
    }

    message.to_list = address;
    message.to_name = name;
    mail.label_next(entry_kind, code);
    // Each greeting's entry is written once it has an outcome, in borrower order.
    mail.send(message, [&, address, name, code](const MailResult& sent) {
      ++(sent.sent() ? outcome.sent : outcome.failed);
      if (!sent.sent()) {
        outcome.failures.add(sent.code, sent.error_text);
        outcome.failed_letters.push_back(
            {trim(code), trim(name), trim(address), sent.code, trim(sent.error_text)});
      }
      const std::string value =
          sent.sent() ? "E-mail enviado p/ " + trim(code) + " (" + trim(name) + ") " + address
                      : "Usuário " + trim(code) + " (" + trim(address) +
                            "). Erro = " + trim(sent.error_text) + ". Cod. " + std::to_string(sent.code);
      write_letter_entries(db, date_stamp, entry_kind, start_time, entry_counter, {value});
    });
  });
  // The greetings put off are not offered again after a cancel, which may also come while they wait.
  mail.finish([&cancel] {
    cancel_poll(cancel);
    return cancel.set;
  });
  // The call returns with its entries committed.
  db.confirm_writes();
  db.note_letters(outcome.sent + outcome.failed);
  return outcome;
}

}  // namespace tenvo
