// Transactions and commit points of the statement layer: a transaction opens before the first write or
// row lock after a connect or a commit and a commit point commits it; a dry run holds every write in one
// transaction that is never committed; a transaction the server rolled back ends the run at the next use.
#pragma once

#include <string>

#include "data/data_store.h"
#include "pg/result.h"

namespace tenvo {

class Console;

// How far the writes sent committed had got at one moment.
struct WriteMark {
  long connection_generation = -1;
  long sent = 0;
};

class Transactions {
 public:
  // Missing-object boxes go to `boxes`.
  Transactions(DataStore& store, Console& boxes) : store_(store), boxes_(boxes) {}
  Transactions(const Transactions&) = delete;
  Transactions& operator=(const Transactions&) = delete;

  // Sorts a failed call into 1 (duplicate key) or 105 (missing table, relation or index, after its
  // box); anything else is fatal. The two handled kinds note the rollback of the open transaction.
  int classify(const pg::Error& error);

  // Commit point: commits the connection's work if a connection exists and the program is connected.
  // While writes are held it commits nothing.
  void commit();
  // Waits until every write sent committed is answered; a failure among them counts now.
  void confirm_writes();
  // The writes sent committed so far.
  WriteMark writes_sent_mark();
  // confirm_writes() for the writes sent up to the mark only. Nothing to wait for when the connection
  // has changed since (its writes were settled then).
  void confirm_writes_through(const WriteMark& mark);
  // Whether confirm_writes_through() would return without waiting: the answers that have arrived are
  // read (a failure among them counts now). A caller that then waits for the rest says so with
  // waiting, which counts that wait as a round trip.
  bool writes_confirmed_through(const WriteMark& mark, bool waiting);
  // The socket on which those answers arrive; -1 when there is none.
  int write_answers_socket();

  // Holds every write in one transaction that is never committed (a dry run). REQUIRES: called before
  // any statement.
  void hold_writes() { hold_ = true; }
  bool holds_writes() const { return hold_; }
  // Rolls back every write held so far, once the answers of those still on their way are read, and
  // stops holding; the connection stays open.
  void discard_held_writes();

  // Whether the transaction opened on this connection is still open.
  bool open() const { return transaction_generation_ == store_.generation(); }
  // Whether the server rolled back the transaction open on this connection.
  bool aborted() const { return aborted_generation_ == store_.generation(); }
  // Held where a live run would have had nothing open (the next write is a transaction of its own).
  bool held_outside_work() const { return hold_ && !held_open_; }
  // Marks the write under way as one a live run would make a transaction of its own.
  void set_held_standalone(bool standalone) { held_standalone_ = standalone; }
  // Readies the sending of held writes where a live run would send them committed without waiting:
  // the held transaction is open and the statements that move its savepoint are declared. False when
  // the held writes cannot go that way now (the server rolled the transaction back).
  bool ready_held_sending();
  // Sends, after held writes sent with their next one, what a live run's commit of them does: the
  // savepoint moves up to them, in the same round trip, its answer read with theirs. False and error
  // when it could not be sent.
  bool send_held_commit(pg::Error& error);

  // Reads the answers of queued writes, so that nothing else overtakes them; a failure counts now.
  void settle_queued();
  // The failures among the answers of writes sent committed read so far count now, in the order sent.
  void count_committed_failures();
  // Waits for the answers of the writes sent committed and counts their failures.
  void settle_committed();
  // The gate of every statement and commit point: queued writes and writes sent committed are settled
  // (only a query whose answer was sent ahead passes without waiting for the latter), then a
  // transaction the server already rolled back ends the run as a fatal error.
  void refuse_aborted(bool wait_for_committed = true);
  // Opens the transaction that the next commit point ends, unless it is open (held: notes the write).
  void ensure_open();

 private:
  void run_or_fatal(const std::string& sql);
  // Remembers that the server rolled back the open transaction after a handled failure (text); held
  // where a live run would have had nothing open, rolls back to the last commit point instead.
  void note_rollback(const std::string& text);
  // The open connection whose writes the mark counts; null when it has changed since.
  pg::Connection* connection_of(const WriteMark& mark);

  DataStore& store_;
  Console& boxes_;
  long transaction_generation_ = -1;  // generation whose transaction is open
  long aborted_generation_ = -1;      // generation whose open transaction the server rolled back
  std::string aborted_text_;
  long held_declared_generation_ = -1;  // generation on which the savepoint's moves are declared
  // A savepoint marks the last commit point of held writes, so that a failure where a live run would
  // have had nothing open loses only what the live run would lose.
  bool hold_ = false;
  bool held_open_ = false;        // a live run would have an open transaction now
  bool held_dirty_ = false;       // written since the savepoint
  bool held_standalone_ = false;  // the write under way would be a transaction of its own
};

}  // namespace tenvo
