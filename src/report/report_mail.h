// The morning report's mail: after the night's steps, one mail with the report (night_report.h) to the
// addresses of "RELATORIO", through the run's mail and account like the letters (in a dry run, into its
// folder), with the print files attached. Its outcome is one line on standard error and one run-log
// entry of its own kind, "RELATO".
#pragma once

#include <string>

#include "mail/mail_run.h"
#include "report/night_report.h"
#include "settings/parameter_lookups.h"

namespace tenvo {

class Database;

// The run-log kind of the report's entry.
inline constexpr char kReportEntryKind[] = "RELATO";

// Sends the report to the addresses (";" between them) through the account and the run's mail, the
// sender's address from the library's parameter row, then writes its entry, keyed by the clock's moment
// with the counter 1, and commits. A print file that cannot be read is named in the body, not attached,
// so that it cannot cost the report. REQUIRES: the addresses are not blank.
void send_night_report(Database& db, const NightReport& report, const std::string& summary_line,
                       const std::string& addresses, const SmtpAccount& account, MailRun& mail,
                       const Clock& clock);

}  // namespace tenvo
