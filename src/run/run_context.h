// The run context: what one run owns, built once by the program and handed down by reference; each
// step takes the part it needs (the clock, the console, the summary) rather than the whole context.
#pragma once

#include <optional>
#include <string>

#include "data/database.h"
#include "data/row_loops.h"
#include "mail/mail_run.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/event_loop.h"
#include "run/commit_gate.h"
#include "run/run_summary.h"
#include "settings/setting_registry.h"

namespace tenvo {

struct RunContext {
  // The clock and the console stay the caller's: the program hands its system clock and terminal
  // console, a test a fake clock and a scripted console. The database is the service's, or the one a
  // connection string names (a test's).
  RunContext(Clock& run_clock, Console& run_console, bool dry, const std::string& database_target = {})
      : clock(run_clock),
        console(run_console),
        dry_run(dry),
        summary(run_clock, dry),
        database(database_target, events, run_console),
        cancel(database),
        gate(database) {}
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  Clock& clock;
  Console& console;
  const bool dry_run;  // no mail leaves, the database ends unchanged
  // Send again what today's run log records as sent (--send-again); otherwise a rerun skips it.
  bool send_again = false;
  // The settings file's values, read once when the run starts.
  Settings settings;
  RunSummary summary;
  // The one place of waiting of the run's thread.
  EventLoop events;
  // The run's database: its connection, statements and transactions; it waits through the events.
  Database database;
  // The driver's own cancel flag lives for the whole run: once set, later loops stop after one row.
  CancelFlag cancel;
  // What the outcomes of the mail wrote, and when it is committed: the mail waits on it.
  DataCommitGate gate;
  // The run's mail, shared by its steps (giving up on the server and the rate cap span the run): made
  // once the settings are read, as its settings come from them.
  std::optional<MailRun> mail;
};

}  // namespace tenvo
