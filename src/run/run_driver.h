// The run driver: one complete unattended run in a fixed order (connection, version check, notice
// settings, overdue notices, due-date reminders, birthday greetings), and the checks that end a run
// early after one run-log entry.
// Suite procedures carried here: PABP330 perform_run.
#pragma once

#include <string>

namespace tenvo {

// Exit statuses of the program.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitFatal = 1;      // fatal database error (set where the program ends)
// The run ended early after its run-log entry, or before contacting anything when the settings file
// is there but cannot be read.
inline constexpr int kExitEarlyEnd = 2;

// Performs one run; the main program passes the connection mode "WIN", and the folder a dry run's mail
// goes to (empty: to the server). Returns kExitNormal, or kExitEarlyEnd when a check ended the run
// (after its entry, or at an unreadable settings file).
int perform_run(const std::string& connection_mode, const std::string& mail_folder = {});

// The birthday greeting text from the lines of a birthday letter (80 characters each), as the driver
// builds it: the text gathered so far is trimmed before each line is appended with CR LF.
std::string birthday_letter_text(int letter_number);

}  // namespace tenvo
