#include "run/program.h"

#include <cstdio>
#include <string>

#include "data/database_error.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "run/command_line.h"
#include "run/dry_run.h"
#include "run/run_driver.h"
#include "run/run_summary.h"

namespace tenvo {

int run_program(int argc, char* argv[], const char* version) {
  const CommandLine line = parse_command_line(argc, argv);
  switch (line.action) {
    case CommandLine::Action::Help:
      std::fputs(usage_text().c_str(), stdout);
      return kExitNormal;
    case CommandLine::Action::Version:
      std::printf("tenvo %s\n", version);
      return kExitNormal;
    case CommandLine::Action::Wrong:
      std::fprintf(stderr, "tenvo: %s\n%s", line.error.c_str(), usage_text().c_str());
      return kExitUsage;
    case CommandLine::Action::Run:
      break;
  }

  const bool dry = !line.dry_run_folder.empty();
  if (dry) {
    std::string error;
    if (!prepare_dry_run_folder(line.dry_run_folder, error)) {
      std::fprintf(stderr, "tenvo: %s\n", error.c_str());
      return kExitUsage;
    }
    start_dry_run(line.dry_run_folder);
  }
  if (!line.run_moment.empty()) {
    DateTime moment = line.run_moment;
    if (!line.time_given) {
      const DateTime clock = now();
      moment.hour = clock.hour;
      moment.minute = clock.minute;
      moment.second = clock.second;
    }
    start_clock_at(moment);
  }

  console_start();
  try {
    const int status = perform_run("WIN", line.dry_run_folder);
    if (dry) end_dry_run();
    return report_run(status);
  } catch (const FatalDatabaseError& error) {
    // The connection is already closed without commit (a dry run's held writes went with it), and the
    // run log has nothing of it.
    console().error_box(error.what());
    return kExitFatal;
  }
}

}  // namespace tenvo
