// The installation check (tenvo --check): each piece a run depends on, tried as a run would use it and
// without changing anything: the settings file, the database login, the run log's insert right and the
// unique keys the run's inserts yield to, the SMTP account, the mail server's log in and the print
// folder. One line per check on standard output.
#pragma once

#include "data/database.h"

namespace tenvo {

// Runs every check on the database (its console shows the warnings and boxes), prints "<check>: ok" or
// "<check>: falhou: <why>" for each, and returns 0 when all passed, 1 otherwise. Writes nothing (no run-log
// entry, no work record, no file but a probe it removes) and sends no mail.
int check_installation(Database& db);

}  // namespace tenvo
