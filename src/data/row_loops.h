// The row loops of a procedure: every row, the first row, or whether there is one, with the cancel poll
// after each row. The cancel question goes to the console the caller hands the cancel flag.
#pragma once

#include <functional>

#include "platform/console.h"

namespace tenvo {

class Statement;

// The cancel flag of one procedure call: false at the start of every call, set by a Yes. The question
// is asked on `asker` (by default the console in use where the flag is made).
struct CancelFlag {
  explicit CancelFlag(Console& asker = console()) : asker(&asker) {}
  Console* asker;
  bool set = false;
};

// After every row: a pending Escape asks "Cancelar o programa? (S/N)"; Yes sets the flag.
void cancel_poll(CancelFlag& flag);

// Yes answers to the cancel prompt so far in this process, so a caller can tell whether a procedure it
// called was cancelled.
long cancels_confirmed();

// All rows: process, poll, and leave when the flag is set.
void for_each_row(Statement& statement, CancelFlag& cancel, const std::function<void()>& process);
// First row only (lookups by key): the row, if any, is processed and polled once. True when there was one.
bool first_row(Statement& statement, CancelFlag& cancel, const std::function<void()>& process);
// Existence check before an insert: true when the query returns a row.
bool row_exists(Statement& statement);

}  // namespace tenvo
