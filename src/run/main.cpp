// Tenvo: the unattended notice mailer. Applies the global settings, performs one run and ends.
#include <clocale>

#include "platform/console.h"
#include "platform/process_guard.h"
#include "run/run_driver.h"

int main() {
  tenvo::guard_process();
  // Numbers, dates and comparisons follow the program's own fixed rules (decimal comma, day/month/year,
  // exact comparison), built into the helpers; the C library stays in the neutral locale so nothing in
  // the environment can change them.
  std::setlocale(LC_ALL, "C");
  tenvo::console_start();
  return tenvo::pabp330("WIN");
}
