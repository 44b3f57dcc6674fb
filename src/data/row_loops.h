// The row loops of a procedure: every row or the first row, with the cancel poll after each row. The
// cancel question goes to the database's console, which also counts the Yes answers.
#pragma once

#include <functional>

namespace tenvo {

class Database;
class Statement;

// The cancel flag of one procedure call: false at the start of every call, set by a Yes. The question
// is asked on the console of `db`, which counts the Yes answers.
struct CancelFlag {
  explicit CancelFlag(Database& db) : db(&db) {}
  Database* db;
  bool set = false;
};

// After every row: a pending Escape asks "Cancelar o programa? (S/N)"; Yes sets the flag, and so does a
// stop signal (stop_signal.h), without asking.
void cancel_poll(CancelFlag& flag);

// All rows: process, poll, and leave when the flag is set.
void for_each_row(Statement& statement, CancelFlag& cancel, const std::function<void()>& process);
// First row only (lookups by key): the row, if any, is processed and polled once. True when there was one.
bool first_row(Statement& statement, CancelFlag& cancel, const std::function<void()>& process);

}  // namespace tenvo
