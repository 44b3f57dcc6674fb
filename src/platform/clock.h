// The local clock. The run date and the start times of the runs come from here; tests of single
// procedures may pin it, end-to-end tests move it with faketime.
#pragma once

#include "common/date.h"

namespace tenvo {

// The local date and time now, to the second.
DateTime now();
// Pins the clock to a moment (for tests); an empty moment unpins it.
void set_clock_for_tests(const DateTime& moment);

}  // namespace tenvo
