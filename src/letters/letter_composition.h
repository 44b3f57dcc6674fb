// Letter composition: one e-mail letter per borrower from this workstation's work records, sent through
// the mail sender, with the outcome written to the run log.
// Suite procedures carried here: PABP119 compose_letters.
#pragma once

#include <string>
#include <vector>

#include "common/date.h"
#include "notices/failure_tally.h"
#include "notices/letter_note.h"
#include "notices/notice_kind.h"
#include "platform/clock.h"
#include "settings/parameter_lookups.h"

namespace tenvo {

class Database;

struct MailRun;

// One notice run's letters.
struct NoticeRun {
  MailKind kind = MailKind::Overdue;  // overdue notices or due-date reminders
  int overdue_letter_number = 0;      // the template of overdue notices
  Date emission_date;                 // the reference date of late counts and due dates
  bool with_fines = false;
  bool with_link = false;  // the renewal address
  std::string form_type;   // the catalogue form type the authors are found by
  std::string transaction_code;
  std::string registered_name;  // the institution's, for the signature and the sender's name
  std::string print_folder;     // of the print file; empty: none
  bool send_again = false;      // send the letters today's run log records as sent, too
};

// What a notice run did, for the run's summary.
struct NoticeOutcome {
  long sent = 0;                             // letters sent
  long failed = 0;                           // letters whose mail failed
  FailureTally failures;                     // why their mail failed
  std::vector<std::string> without_address;  // borrowers whose letter had no address, trimmed
  bool printing = false;                     // the installation has a print file
  long printed = 0;                          // letters laid out in it
  long purged = 0;                           // old run-log entries deleted before the walk
  std::vector<LetterNote> failed_letters;    // the letters whose mail failed, in entry order
  std::vector<LetterNote> already_sent;      // the letters a rerun skipped as sent today
  std::string print_file_path;               // the step's print file; empty when none was written
};

// Composes and sends the letters of one notice run on db through the account and the run's mail, dated
// by the clock, with its status line and questions on the database's console. The letters that cannot
// go by mail to their borrowers also go into the run's print file when the run names its folder.
NoticeOutcome compose_letters(Database& db, const NoticeRun& notice, const SmtpAccount& account,
                              MailRun& mail, const Clock& clock);

}  // namespace tenvo
