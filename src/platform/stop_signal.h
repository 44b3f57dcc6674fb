// The stop signals of a run (SIGTERM, SIGINT, SIGHUP): the first asks the run to stop the way a Yes to
// the cancel prompt does, for every step, and the program then ends on its own; a second one ends it at
// once. The handler only records the signal, says so on standard error and wakes the program's waits.
#pragma once

namespace tenvo {

// Installs the handlers of the three signals; one that is ignored at the start (as under nohup) stays
// ignored. before_end (async-signal-safe calls only; may be null) runs when a second signal ends the
// program. Safe to call more than once: later calls change nothing.
void catch_stop_signals(void (*before_end)());

// The number of the first stop signal received; 0 while none has come.
int stop_signal_received();

// Whether a stop signal has come.
inline bool stop_requested() {
  return stop_signal_received() != 0;
}

// A descriptor that becomes readable once a stop signal has come, for a wait to watch beside its own
// (it stays readable from then on); -1 before catch_stop_signals().
int stop_wake_descriptor();

}  // namespace tenvo
