// Letter composition: one e-mail letter per borrower from this workstation's work records, sent through
// the mail sender, with the outcome written to the run log.
// Suite procedures carried here: PABP119 compose_letters.
#pragma once

#include <string>

#include "common/date.h"

namespace tenvo {

// Composes and sends the letters of one notice run ("M-ATRA" overdue, "M-VENC" due-date reminder). The
// letters that cannot go by mail to their borrowers also go into the run's print file when the settings
// file names its folder ("IMPRESSAO").
void compose_letters(int overdue_letter_number, const Date& emission_date, const std::string& notice_kind,
                     const std::string& fine_flag, const std::string& form_type,
                     const std::string& authentication, const std::string& smtp_user,
                     const std::string& smtp_password, const std::string& smtp_server, int smtp_port,
                     const std::string& link_flag, const std::string& transaction_code);

}  // namespace tenvo
