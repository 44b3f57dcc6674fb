// The answers a pipeline awaits, one kind each, and how each kind is read off the wire: a queued write
// (its group's first failure is the failure of the group), a write sent committed (a failure is kept),
// or a query sent ahead (its answer is held until taken or dropped).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "pg/link.h"
#include "pg/result.h"

namespace tenvo::pg {

// A write queued in the open transaction, with the number of the group it left with once the sync
// that closes that group was sent (0: not left yet), and the rows it writes.
struct QueuedWrite {
  long group = 0;
  long rows = 1;  // the rows it writes, as its share of a group
};

// Takes the rows a statement sent without waiting answered with, once they are read.
using RowsReader = std::function<void(Rows& rows)>;

// A write sent as a transaction of its own (statements: those of its transaction), already on its way;
// the rows of its statement numbered reader_at (0-based) go to reader when its answers are read.
struct CommittedWrite {
  int statements = 1;
  int reader_at = -1;
  RowsReader reader;
};

// A query sent ahead of its use, with its name and values to be found again by, and once answered its
// outcome. ran is false when an earlier failure of its round trip kept the server from running it.
struct AheadQuery {
  std::string name;
  Values values;
  long tag = 0;    // its sender's mark
  long group = 0;  // the round trip it left with (0: not left yet)
  bool answered = false;
  bool ran = false;
  bool ok = false;
  Rows rows;
  Error error;
};

using Pending = std::variant<QueuedWrite, CommittedWrite, AheadQuery>;

// Whether the entry's answer is still to be read from the server.
bool awaits_answer(const Pending& entry);

// Reads the answers of `statements` statements and the sync after them; false and the first failure's
// error when one failed (or the connection broke).
bool read_group_answers(Link& link, long statements, Error& error);
// Reads the answers of a write sent committed and its sync; its failure (only the first of its
// transaction counts) goes to failure, and the rows of a statement that answered with them to the
// write's reader. False when the connection broke before the answers came.
bool read_write_answers(Link& link, CommittedWrite& write, std::optional<Error>& failure);
// Reads the answer of one query sent ahead into it. False when the connection broke first.
bool read_query_answer(Link& link, AheadQuery& query);
// Reads what is left up to and including the next sync (or the end of the answers).
void read_through_sync(Link& link);

}  // namespace tenvo::pg
