// Loan selection: fills this workstation's rows of the work table GST018 with the loaned copies of a
// notice run, one work record per copy, and clears them before the next run.
//
// The work records' layout is in selection/work_record.h.
// Suite procedures carried here: PGSP023 clear_work_records, PABP104 select_loans.
#pragma once

#include <string>

#include "common/date.h"

namespace tenvo {

class Database;

// Deletes this workstation's work records and commits.
void clear_work_records(Database& db, const std::string& transaction_code);
// Writes one work record per loaned copy still out whose days late lie in [lowest, highest], due up to
// the end of the emission date (overdue) or within it ("M-VENC"); unit and location 0 mean all. Commits.
void select_loans(Database& db, const std::string& borrower_code, int lowest_days_late, int highest_days_late,
                  const Date& emission_date, const std::string& notice_kind, int unit_code, int location_code,
                  const std::string& transaction_code);

}  // namespace tenvo
