#include "data/transactions.h"

#include <string>

#include "data/connection.h"
#include "data/database_error.h"
#include "data/layer.h"

namespace tenvo {

namespace {

constexpr char kCommitPoint[] = "tenvo_commit_point";

void run_or_fatal(const std::string& sql) {
  pg::Error error;
  if (!connection_or_abort().run(sql, error)) {
    fatal_database_error(kFatalNoNativeCode, error.message + " SQLState:" + error.state);
  }
}

// The open connection whose writes the mark counts; null when there is none or it has changed since
// (its writes were settled then).
pg::Connection* connection_of(const WriteMark& mark) {
  if (connection_handle() < 0 || !is_connected() || mark.connection_generation != connection_generation()) {
    return nullptr;
  }
  return current_connection();
}

}  // namespace

bool transaction_open() {
  return layer().transaction_generation == connection_generation();
}

void settle_queued(Console& boxes) {
  pg::Connection* connection = current_connection();
  if (connection == nullptr || connection->queued() == 0) return;
  pg::Error error;
  if (!connection->flush(error)) classify(error, boxes);
}

void count_committed_failures(Console& boxes) {
  pg::Connection* connection = current_connection();
  if (connection == nullptr) return;
  for (const pg::Error& error : connection->take_committed_failures()) classify(error, boxes);
}

void settle_committed(Console& boxes) {
  pg::Connection* connection = current_connection();
  if (connection == nullptr) return;
  connection->read_committed();
  count_committed_failures(boxes);
}

void refuse_aborted_transaction(Console& boxes, bool wait_for_committed) {
  settle_queued(boxes);
  if (wait_for_committed) {
    settle_committed(boxes);
  } else {
    count_committed_failures(boxes);
  }
  if (layer().aborted_generation == connection_generation()) {
    fatal_database_error(kFatalNoNativeCode,
                         "current transaction is aborted after: " + layer().aborted_text + " SQLState:25P02");
  }
}

void ensure_transaction(Console& boxes) {
  refuse_aborted_transaction(boxes);
  if (layer().hold) {
    layer().held_dirty = true;
    if (!layer().held_standalone) layer().held_open = true;
  }
  if (transaction_open()) return;
  run_or_fatal(layer().hold ? std::string("BEGIN; SAVEPOINT ") + kCommitPoint : std::string("BEGIN"));
  layer().transaction_generation = connection_generation();
}

void note_rollback(const std::string& text) {
  if (!transaction_open()) return;
  if (layer().hold && !layer().held_open) {
    // A live run would have had nothing open here: back to the last commit point, and on.
    run_or_fatal(std::string("ROLLBACK TO SAVEPOINT ") + kCommitPoint);
    return;
  }
  layer().aborted_generation = connection_generation();
  layer().aborted_text = text;
}

void commit(Console& boxes) {
  if (connection_handle() < 0 || !is_connected()) return;
  refuse_aborted_transaction(boxes);
  ++layer().counters.commits;
  if (!transaction_open()) return;
  if (layer().hold) {
    // What a live run would commit here stays held; the savepoint moves up to it.
    layer().held_open = false;
    if (!layer().held_dirty) return;
    run_or_fatal(std::string("RELEASE SAVEPOINT ") + kCommitPoint + "; SAVEPOINT " + kCommitPoint);
    layer().held_dirty = false;
    return;
  }
  run_or_fatal("COMMIT");
  layer().transaction_generation = -1;
}

void confirm_writes(Console& boxes) {
  if (connection_handle() < 0 || !is_connected()) return;
  settle_committed(boxes);
}

WriteMark writes_sent_mark() {
  pg::Connection* connection = current_connection();
  if (connection == nullptr) return {};
  return {connection_generation(), connection->committed_sent()};
}

void confirm_writes_through(const WriteMark& mark, Console& boxes) {
  pg::Connection* connection = connection_of(mark);
  if (connection == nullptr) return;
  connection->read_committed_through(mark.sent);
  count_committed_failures(boxes);
}

bool writes_confirmed_through(const WriteMark& mark, bool waiting, Console& boxes) {
  pg::Connection* connection = connection_of(mark);
  if (connection == nullptr) return true;
  const bool confirmed = connection->committed_through_without_waiting(mark.sent, waiting);
  count_committed_failures(boxes);
  return confirmed;
}

int write_answers_socket() {
  if (connection_handle() < 0 || !is_connected()) return -1;
  pg::Connection* connection = current_connection();
  return connection == nullptr ? -1 : connection->socket();
}

void hold_writes() {
  layer().hold = true;
}

void discard_held_writes(Console& boxes) {
  layer().hold = false;
  layer().held_open = false;
  layer().held_dirty = false;
  if (connection_handle() < 0 || !is_connected()) return;
  settle_queued(boxes);
  settle_committed(boxes);
  if (!transaction_open()) return;
  run_or_fatal("ROLLBACK");
  layer().transaction_generation = -1;
}

}  // namespace tenvo
