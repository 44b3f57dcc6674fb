// What every mail step does as it begins: it takes its start moment from the run's clock, which gives
// the date stamp and start time of its run-log keys, and purges the run-log entries older than 60 days.
#pragma once

#include <string>

#include "common/date.h"
#include "platform/clock.h"

namespace tenvo {

class Database;

struct StepStart {
  DateTime moment;
  std::string date_stamp;  // yyyymmdd of the moment
  std::string start_time;  // hhmm of the moment
  long purged = 0;         // run-log entries deleted
};

// Reads the clock and purges the entries of db older than 60 days before the moment's day.
StepStart begin_step(Database& db, const Clock& clock);
// Two digits, zero-filled, of a number from 0 to 99 (hours, minutes).
std::string two_digits(int number);

}  // namespace tenvo
