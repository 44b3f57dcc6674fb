// Inside the statement layer only: its run-wide state (statements declared on the connection, the open
// transaction, the held transaction of a dry run, the counters) and the gates every statement and
// commit point passes before it reaches the server.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "data/conversions.h"
#include "data/statement.h"
#include "platform/pg.h"

namespace tenvo {

class Console;

struct LayerState {
  std::unordered_map<std::string, long> declared;  // statement id -> connection generation
  // Of each statement id sent ahead, the tables it reads.
  std::unordered_map<std::string, std::vector<std::string>> ahead_tables;
  long cursor_sequence = 0;          // numbers the cursors of batched queries
  long ahead_tag = 0;                // the tag of the queries sent ahead from now on
  long transaction_generation = -1;  // generation whose transaction is open
  long aborted_generation = -1;      // generation whose open transaction the server rolled back
  std::string aborted_text;
  // Writes held in one transaction (a dry run). A savepoint marks the last commit point, so that a
  // failure where a live run would have had nothing open loses only what the live run would lose.
  bool hold = false;
  bool held_open = false;            // a live run would have an open transaction now
  bool held_dirty = false;           // written since the savepoint
  bool held_standalone = false;      // the write under way would be a transaction of its own
  long stored_text_generation = -1;  // generation whose way of keeping text is known
  StoredText stored_text = StoredText::Converted;
  DataCounters counters;
};

LayerState& layer();

// The open connection; the invalid-handle fatal error when there is none.
pg::Connection& connection_or_abort();

// Whether the transaction the layer opened on this connection is still open.
bool transaction_open();
// Reads the answers of queued writes, so that nothing else overtakes them; a failure counts now.
void settle_queued(Console& boxes);
// The failures among the answers of writes sent committed read so far count now, in the order the
// writes were sent, as they would have counted at each write: a fatal one ends the run.
void count_committed_failures(Console& boxes);
// Waits for the answers of the writes sent committed and counts their failures.
void settle_committed(Console& boxes);
// A transaction the server already rolled back cannot take more work: whatever follows would be lost
// without a word, so the run ends as on any fatal error. Queued writes and writes sent committed are
// settled first, as this is the gate of every statement and commit point; only a query whose answer
// was sent ahead passes without waiting for them (wait_for_committed false).
void refuse_aborted_transaction(Console& boxes, bool wait_for_committed = true);
// Opens the transaction that the next commit point ends, unless it is open (held: notes the write).
void ensure_transaction(Console& boxes);
// Remembers that the server rolled back the open transaction after a handled failure (text), so the
// next statement ends the run; held where a live run would have had nothing open, rolls back to the
// last commit point instead.
void note_rollback(const std::string& text);

// Drops the answers sent ahead of the reads that share a table with the write (all of them when the
// write names no table), so none of them can miss a change the program made.
void forget_answers_ahead_for(const StatementDef& write);

}  // namespace tenvo
