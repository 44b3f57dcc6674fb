#include "run/program.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "data/database_error.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/stop_signal.h"
#include "run/command_line.h"
#include "run/dry_run.h"
#include "run/installation_check.h"
#include "run/run_context.h"
#include "run/run_driver.h"

namespace tenvo {

namespace {

// Files a run makes (print files, a dry run's folder) belong to whoever runs it; as root they would be
// left where the service account cannot read or replace them.
void warn_when_root() {
  if (geteuid() != 0) return;
  std::fprintf(stderr,
               "%stenvo: aviso: executado como root; execute como o usuário tenvo (sudo -u tenvo tenvo ..., "
               "ou runuser -u tenvo -- tenvo ...), para que os arquivos que cria sejam dele\n",
               journal_prefix(STDERR_FILENO, Priority::Warning).c_str());
  std::fflush(stderr);
}

}  // namespace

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
    case CommandLine::Action::Check:
    case CommandLine::Action::Run:
      break;
  }

  warn_when_root();
  const bool dry = !line.dry_run_folder.empty();
  DryRunFolder dry_folder;
  if (dry) {
    std::string error;
    if (!prepare_dry_run_folder(line.dry_run_folder, dry_folder, error)) {
      std::fprintf(stderr, "%stenvo: %s\n", journal_prefix(STDERR_FILENO, Priority::Error).c_str(),
                   error.c_str());
      return kExitUsage;
    }
  }
  // --date's moment, at the time of day now when it gives none; empty: the real clock.
  DateTime moment = line.run_moment;
  if (!moment.empty() && !line.time_given) {
    const DateTime real = SystemClock().now();
    moment.hour = real.hour;
    moment.minute = real.minute;
    moment.second = real.second;
  }
  SystemClock clock(moment);

  console_start();
  // From here a stop signal ends the run as a cancel does, and a second one ends the program at once.
  if (line.action == CommandLine::Action::Run) catch_stop_signals(restore_console_mode);
  // The run's own console, handed to every part that shows something.
  const std::unique_ptr<Console> terminal = make_terminal_console(STDIN_FILENO, STDERR_FILENO);
  RunContext context(clock, *terminal, dry);
  context.send_again = line.send_again;
  if (line.action == CommandLine::Action::Check) return check_installation(context.database);
  // Before any statement: the dry run holds every write of the run's database.
  if (dry) start_dry_run(context.database, dry_folder);
  int status = kExitFatal;
  try {
    const int driver_status = perform_run(context, "WIN", line.dry_run_folder);
    if (context.dry_run) end_dry_run(context.database);
    // The summary line goes to standard output, which may be the terminal the status line is on.
    context.console.status_end();
    status = context.summary.report(driver_status);
    if (stop_requested()) status = kExitStopSignalBase + stop_signal_received();
  } catch (const FatalDatabaseError& error) {
    // The connection is already closed without commit (a dry run's held writes went with it), and the
    // run log has nothing of it.
    context.console.error_box(error.what());
  }
  // A dry run that did not get to its end has shown why; what it wrote would only make the same
  // command fail on a folder that is no longer empty.
  if (dry && status != kExitNormal && status != kExitNothingSent) undo_dry_run_folder(dry_folder);
  return status;
}

}  // namespace tenvo
