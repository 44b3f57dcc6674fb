// The birthday run: one greeting per active borrower with an e-mail address whose birthday lies in a
// date range (or, with the selection flag "S", to every such borrower), each mail logged.
// Suite procedures carried here: PABP310 send_birthday_greetings.
#pragma once

#include <string>

#include "common/date.h"

namespace tenvo {

// Greets the borrowers of a user type (blank for all) whose birthday, placed in the first date's
// year, lies from first_date to last_date; selection flag "S" mails them all regardless.
void send_birthday_greetings(const std::string& user_type, const std::string& selection_flag,
                             const Date& first_date, const Date& last_date, const std::string& subject,
                             const std::string& first_attachment, const std::string& second_attachment,
                             const std::string& letter_text);

}  // namespace tenvo
