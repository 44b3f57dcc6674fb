/*
 * Builds every field from a single clock reading, so the stamp, start time and purge bound agree
 * even at midnight.
 */
#include "notices/step_start.h"

#include <cstdio>

#include "common/date_texts.h"
#include "runlog/log_purge.h"

namespace tenvo {

StepStart begin_step(Database& db, const Clock& clock) {
  StepStart start;
  start.moment = clock.now();
  format_date_stamp(start.moment.date, start.date_stamp);
  start.start_time = two_digits(start.moment.hour) + two_digits(start.moment.minute);
  start.purged = purge_run_log(db, date_from_parts(1990, 1, 1), add_days(start.moment.date, -60));
  return start;
}

std::string two_digits(int number) {
  char text[8];
  // The remainder keeps the text at two digits: 7 gives 07, 123 gives 23.
  std::snprintf(text, sizeof text, "%02d", number % 100);
  return text;
}

}  // namespace tenvo
