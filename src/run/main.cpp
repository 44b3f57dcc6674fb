// Tenvo: the unattended notice mailer. Applies the global settings, reads its command line, performs
// one run (or shows its help or version) and ends.
#include <clocale>

#include "platform/process_guard.h"
#include "run/program.h"
#include "tenvo_version.h"

int main(int argc, char* argv[]) {
  tenvo::guard_process();
  // Numbers, dates and comparisons follow the program's own fixed rules (decimal comma, day/month/year,
  // exact comparison), built into the helpers; the C library stays in the neutral locale so nothing in
  // the environment can change them.
  std::setlocale(LC_ALL, "C");
  return tenvo::run_program(argc, argv, TENVO_VERSION);
}
