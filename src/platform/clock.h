// The local clock. The run date and the start times of the runs come from here; a run may start it at a
// chosen moment, tests of single procedures may pin it, end-to-end tests move it with faketime.
#pragma once

#include <ctime>

#include "common/date.h"

namespace tenvo {

// The local date and time now, to the second.
DateTime now();
// Makes the clock run from a chosen local moment: from this call on, now() is that moment plus the
// time gone by since. An empty moment restores the real clock.
void start_clock_at(const DateTime& moment);
// The seconds since the epoch of a local moment, the zone's rule for that day deciding summer time; -1
// when the C library cannot place it.
std::time_t local_seconds(const DateTime& moment);
// Pins the clock to a moment (for tests); an empty moment unpins it.
void set_clock_for_tests(const DateTime& moment);

}  // namespace tenvo
