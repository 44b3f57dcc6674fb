// The birthday run: purges the old run log, then walks the active borrowers with an address in code
// order and mails the same greeting to each selected one, one run-log entry per mail sent or failed.
#include "birthday/birthday_run.h"

#include <string>
#include <tuple>
#include <vector>

#include "common/text.h"
#include "data/schema.h"
#include "data/statement.h"
#include "mail/outgoing_mail.h"
#include "platform/clock.h"
#include "runlog/log_purge.h"
#include "runlog/log_store.h"
#include "settings/parameter_lookups.h"
#include "settings/settings_file.h"

namespace tenvo {

namespace {

const StatementDef kParameters{
    "PABP310",
    "pabp310_parameters",
    "SELECT ParCod, ParNomCida, ParNomRepo, ParNroCRB, ParDesEndE FROM CPT005 WHERE ParCod = 1 ORDER BY "
    "ParCod",
    StatementKind::Read,
    {"CPT005"},
    {small_int_binding(), text_binding(schema::kParNomCida), text_binding(schema::kParNomRepo),
     text_binding(schema::kParNroCRB), text_binding(schema::kParDesEndE)},
    {}};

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
    {text_binding(schema::kUsbEndElet), text_binding(schema::kTiuCod), text_binding(schema::kUsbIndAtiv),
     date_binding(), text_binding(schema::kUsbNom), text_binding(schema::kUsbCod)},
    {text_binding(schema::kTiuCod), text_binding(schema::kTiuCod)},
    /*in_batches=*/true};

std::string two_digits(int number) {
  return number < 10 ? "0" + std::to_string(number) : std::to_string(number);
}

// The empty date lies in no range.
bool within(const Date& day, const Date& first, const Date& last) {
  if (day.empty()) return false;
  const auto key = [](const Date& d) { return std::tie(d.year, d.month, d.day); };
  return key(first) <= key(day) && key(day) <= key(last);
}

}  // namespace

GreetingsOutcome send_birthday_greetings(const Greetings& greetings, const SmtpAccount& account,
                                         MailRun& mail_run) {
  CancelFlag cancel;
  const DateTime start = now();
  GreetingsOutcome outcome;

  outcome.purged = purge_run_log(date_from_parts(1990, 1, 1), add_days(start.date, -60));

  std::string date_stamp;
  format_date_stamp(start.date, date_stamp);
  const std::string start_time = two_digits(start.hour) + two_digits(start.minute);
  const bool everybody = greetings.everybody;
  const std::string entry_kind = everybody ? "IGERAL" : "ANIVER";
  int entry_counter = 0;

  std::string responsible;
  std::string crb_number;
  std::string sender_address;
  {
    Statement parameters(kParameters);
    first_row(parameters, cancel, [&] {
      responsible = parameters.text(3);
      crb_number = parameters.text(4);
      sender_address = parameters.text(5);
    });
  }
  if (is_blank(responsible)) responsible = "Biblioteca ";
  std::string sender_name = trim(registered_name()) + " - " + trim(responsible);
  if (!is_blank(crb_number)) sender_name += " CRB: " + trim(crb_number);

  MailMessage message;
  message.subject = greetings.subject;
  message.text = greetings.letter_text;
  message.attachments = greetings.attachments;
  message.sender_name = sender_name;
  message.sender_address = sender_address;

  OutgoingMail mail(mail_run, account);
  Statement borrowers(kBorrowers);
  borrowers.set(1, greetings.user_type);
  borrowers.set(2, greetings.user_type);
  for_each_row(borrowers, cancel, [&] {
    const std::string address = borrowers.text(1);
    const Date birth = borrowers.date(4);
    const std::string name = borrowers.text(5);
    const std::string code = borrowers.text(6);

    if (!everybody && !within(date_from_parts(greetings.first_date.year, birth.month, birth.day),
                              greetings.first_date, greetings.last_date)) {
      return;
    }

    message.to_list = address;
    message.to_name = name;
    mail.label_next(entry_kind, code);
    // Each greeting's entry is written once it has an outcome, in borrower order.
    mail.send(message, [&, address, name, code](const MailResult& sent) {
      ++(sent.sent() ? outcome.sent : outcome.failed);
      const std::string value =
          sent.sent() ? "E-mail enviado p/ " + trim(code) + " (" + trim(name) + ") " + address
                      : "Usuário " + trim(code) + " (" + trim(address) +
                            "). Erro = " + trim(sent.error_text) + ". Cod. " + std::to_string(sent.code);
      ++entry_counter;
      write_counted_entry(date_stamp, entry_kind, start_time, entry_counter, value);
    });
  });
  mail.finish();
  // The call returns with its entries committed.
  confirm_writes();
  return outcome;
}

}  // namespace tenvo
