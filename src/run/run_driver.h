// The run driver: one complete unattended run in a fixed order (connection, version check, notice
// settings, overdue notices, due-date reminders, birthday greetings), and the checks that end a run
// early after one run-log entry.
// Suite procedures carried here: PABP330 perform_run.
#pragma once

#include <string>

#include "data/row_loops.h"
#include "run/exit_status.h"
#include "run/run_context.h"

namespace tenvo {

// Performs one run in the context; the main program passes the connection mode "WIN", and the folder a
// dry run's mail goes to (empty: to the server). What the steps did goes into the context's summary.
// Returns kExitNormal, kExitEarlyEnd when a check ended the run (after its entry, or at an unreadable
// settings file), or kExitUsage when a value of the settings file is outside what its key accepts
// (before anything is contacted).
int perform_run(RunContext& context, const std::string& connection_mode, const std::string& mail_folder = {});

// The birthday greeting text from the lines of a birthday letter (80 characters each), as the driver
// builds it: the text gathered so far is trimmed before each line is appended with CR LF.
std::string birthday_letter_text(CancelFlag& cancel, int letter_number);

}  // namespace tenvo
