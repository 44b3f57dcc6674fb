// The birthday run: one greeting per active borrower with an e-mail address whose birthday lies in a
// date range (or every such borrower), each mail logged.
// Suite procedures carried here: PABP310 send_birthday_greetings.
#pragma once

#include <string>
#include <vector>

#include "common/date.h"
#include "notices/failure_tally.h"
#include "notices/letter_note.h"
#include "platform/clock.h"
#include "settings/parameter_lookups.h"

namespace tenvo {

class Database;

struct MailRun;

// One birthday run's greetings.
struct Greetings {
  std::string user_type;   // blank for all
  bool everybody = false;  // every borrower regardless of the birthday ("IGERAL" entries)
  Date first_date;         // the birthday, placed in this date's year, lies from here...
  Date last_date;          // ...to here
  std::string subject;
  std::vector<std::string> attachments;  // file paths; blank ones are skipped
  std::string letter_text;
  std::string registered_name;  // the institution's, for the sender's name
  bool send_again = false;      // greet again the borrowers today's run log records as greeted
};

// What a birthday run did, for the run's summary.
struct GreetingsOutcome {
  long sent = 0;
  long failed = 0;
  FailureTally failures;                   // why the failed ones failed
  long purged = 0;                         // old run-log entries deleted before the walk
  std::vector<LetterNote> failed_letters;  // the greetings whose mail failed, in entry order
  std::vector<LetterNote> already_sent;    // the greetings a rerun skipped as sent today
};

// Greets the selected borrowers of db through the account and the run's mail, the run-log keys dated by
// the clock, the cancel question on the database's console.
GreetingsOutcome send_birthday_greetings(Database& db, const Greetings& greetings, const SmtpAccount& account,
                                         MailRun& mail, const Clock& clock);

}  // namespace tenvo
