// Transactions and commit points of the statement layer. The adapter opens a transaction before the
// first write or row lock after a connect or a commit; a commit point commits it. A dry run holds every
// write in one transaction that is never committed. Each call is handed the console that shows the box
// of a missing table met on the way (by default the console in use).
#pragma once

#include "platform/console.h"

namespace tenvo {

// Commit point: commits the connection's work if a connection exists and the program is connected.
// While writes are held it commits nothing.
void commit(Console& boxes = console());

// Waits until every write sent with send_and_commit() is answered, so that what the program does next
// (a mail leaving, the end of the run) follows their commit; a failure among them counts now.
void confirm_writes(Console& boxes = console());

// How far the writes sent with send_and_commit() had got at one moment.
struct WriteMark {
  long connection_generation = -1;
  long sent = 0;
};
// The writes sent with send_and_commit() so far.
WriteMark writes_sent_mark();
// confirm_writes() for the writes sent up to the mark only: those sent after it may still be on their
// way. Nothing to wait for when the connection has changed since (its writes were settled then).
void confirm_writes_through(const WriteMark& mark, Console& boxes = console());
// Whether confirm_writes_through() would return without waiting: the answers that have arrived are read
// (a failure among them counts now), and nothing is waited for. A caller that then waits for the rest
// says so with waiting, which counts that wait as a round trip.
bool writes_confirmed_through(const WriteMark& mark, bool waiting = false, Console& boxes = console());
// The socket on which those answers arrive, for a caller that waits for them together with other work
// (and then asks writes_confirmed_through() again); -1 when there is none.
int write_answers_socket();

// Holds every write of the process in one transaction that is never committed (a dry run): from the
// first write on the connection's work stays open, commit points and the writes that commit themselves
// commit nothing, and discard_held_writes() rolls all of it back. REQUIRES: called before any statement.
void hold_writes();
// Rolls back every write held so far, once the answers of those still on their way are read, and stops
// holding; the connection stays open.
void discard_held_writes(Console& boxes = console());

}  // namespace tenvo
