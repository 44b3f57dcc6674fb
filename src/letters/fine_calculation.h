// Fine calculation: how late one loaned copy is by the reference day, in days (with the Saturday and
// the Sunday-and-holiday settings) or in hours, and the fine it has run up.
// Suite procedures carried here: PABP055 calculate_fine.
#pragma once

#include <string>

#include "common/date.h"
#include "letters/item_document.h"

namespace tenvo {

class Database;

// The Saturday and the Sunday-and-holiday settings as a step reads them once: whether each key has a
// row, and whether its days count as days late (yes unless the value starts with "n" or "N", and yes
// without a row).
struct FineDaySettings {
  bool saturday_row = false;
  bool saturdays_count = true;
  bool sunday_row = false;
  bool sundays_count = true;
};

// Reads both day settings in one statement; polls nothing (calculate_fine polls for their rows).
FineDaySettings read_fine_day_settings(Database& db);
// What calculate_fine needs of the holiday calendar for this period, asked with the item's document.
HolidayQuestion fine_holidays(const FineDaySettings& days, const DateTime& due_moment,
                              const DateTime& reference_moment, const std::string& loan_period_type);

// Late count (days or hours), fine value (late count x value per unit, unrounded) and the value per
// unit used, for the day settings, the document as read (with the holiday count fine_holidays asked
// for), fine factor, due moment, reference moment and loan period type. The cancel question goes to
// the database's console, polled once for each row the values come from.
void calculate_fine(Database& db, const FineDaySettings& days, const ItemDocument& document,
                    double fine_factor, const DateTime& due_moment, const DateTime& reference_moment,
                    const std::string& loan_period_type, long long& late_count, double& fine_value,
                    double& value_per_unit);

}  // namespace tenvo
