// Fine calculation: how late one loaned copy is by the reference day, in days (with the Saturday and
// the Sunday-and-holiday settings) or in hours, and the fine it has run up.
// Suite procedures carried here: PABP055 calculate_fine.
#pragma once

#include <string>

#include "common/date.h"
#include "letters/look_ahead.h"

namespace tenvo {

class Database;

// Late count (days or hours), fine value (late count x value per unit, unrounded) and the value per
// unit used, for a document, fine factor, due moment, reference moment and loan period type. The
// cancel question goes to the database's console.
void calculate_fine(Database& db, long long document_number, double fine_factor, const DateTime& due_moment,
                    const DateTime& reference_moment, const std::string& loan_period_type,
                    long long& late_count, double& fine_value, double& value_per_unit);

// The first lookup of a calculate_fine call with these arguments, for the look-ahead.
Lookup fine_data_lookup(long long document_number, const DateTime& due_moment,
                        const DateTime& reference_moment, const std::string& loan_period_type);

}  // namespace tenvo
