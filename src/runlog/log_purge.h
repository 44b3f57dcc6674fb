// The log purge: deletes the run-log entries written on the days of a date range, through the log
// store, in groups of keys with one deletion and commit each.
// Suite procedures carried here: PABP331 purge_run_log.
#pragma once

#include "common/date.h"

namespace tenvo {

class Database;

// Deletes every "AVISOS-AUT" entry dated from first_date to last_date, both included. Returns how many
// it deleted.
long purge_run_log(Database& db, const Date& first_date, const Date& last_date);

}  // namespace tenvo
