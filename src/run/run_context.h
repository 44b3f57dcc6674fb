// The run context: what one run owns, built once by the program and handed down by reference; each
// step takes the part it needs (the clock, the console, the summary) rather than the whole context.
#pragma once

#include "data/row_loops.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/event_loop.h"
#include "run/run_summary.h"
#include "settings/setting_registry.h"

namespace tenvo {

struct RunContext {
  // The clock and the console stay the caller's: the program hands its system clock and terminal
  // console, a test a fake clock and a scripted console.
  RunContext(Clock& run_clock, Console& run_console, bool dry)
      : clock(run_clock), console(run_console), dry_run(dry), summary(run_clock, dry), cancel(run_console) {}
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  Clock& clock;
  Console& console;
  const bool dry_run;  // no mail leaves, the database ends unchanged
  // The settings file's values, read once when the run starts.
  Settings settings;
  RunSummary summary;
  // The one place of waiting of the run's thread.
  EventLoop events;
  // The driver's own cancel flag lives for the whole run: once set, later loops stop after one row.
  CancelFlag cancel;
  // The run's database (its connection and statements) joins here.
  // The run's outgoing mail (its sessions and scheduler) joins here.
};

}  // namespace tenvo
