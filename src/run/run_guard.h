// The run guard: one run at a time per workstation. Two runs of one workstation at the same time would
// clear and refill the same work records under each other, so a borrower could be mailed twice or not
// at all. The guard is a PostgreSQL advisory lock keyed on the transaction code, held by the run's
// session until the connection closes (the end of the process or a fatal database error).
#pragma once

#include <string>

#include "run/run_summary.h"

namespace tenvo {

class Database;

// Takes this workstation's run lock on the run's connection; commits do not release it. True when taken.
// False when another run of this workstation holds it: the early-end entry (date stamp and
// "_D-ERRO_000001") has then been written and its text noted in the summary, and the caller ends the run.
bool take_run_guard(Database& db, RunSummary& summary, const std::string& date_stamp,
                    const std::string& transaction_code);

}  // namespace tenvo
