#include "run/program.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "common/text.h"
#include "data/database.h"
#include "data/database_error.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/event_loop.h"
#include "run/command_line.h"
#include "run/dry_run.h"
#include "run/run_driver.h"
#include "run/run_summary.h"
#include "settings/settings_file.h"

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
      std::fprintf(stderr, "%stenvo: %s\n%s", journal_prefix(STDERR_FILENO, Priority::Error).c_str(),
                   line.error.c_str(), usage_text().c_str());
      return kExitUsage;
    case CommandLine::Action::Run:
      break;
  }

  // The database waits through the run's one event loop, and may take the installation's answer time
  // ("BANCO-TEMPO") to answer.
  EventLoop loop;
  std::string answer_time;
  read_file_setting("BANCO-TEMPO", answer_time);
  Database db("", loop, console(),
              static_cast<int>(std::min<long long>(text_to_integer(answer_time), kLongestAnswerSeconds)));

  const bool dry = !line.dry_run_folder.empty();
  if (dry) {
    std::string error;
    if (!prepare_dry_run_folder(line.dry_run_folder, error)) {
      std::fprintf(stderr, "%stenvo: %s\n", journal_prefix(STDERR_FILENO, Priority::Error).c_str(),
                   error.c_str());
      return kExitUsage;
    }
    start_dry_run(db, line.dry_run_folder);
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
    const int status = perform_run(db, "WIN");
    if (dry) end_dry_run(db);
    return report_run(status);
  } catch (const FatalDatabaseError& error) {
    // The connection is already closed without commit (a dry run's held writes went with it), and the
    // run log has nothing of it.
    console().error_box(error.what());
    return kExitFatal;
  }
}

}  // namespace tenvo
