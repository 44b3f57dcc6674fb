/*
 * Opens, commits and rolls back the transaction that a connection's statements share, and turns
 * failed calls into result codes. Whether a transaction is open or was rolled back is kept as the
 * connection generation it belongs to, so after a change of connection those marks no longer match
 * and need no reset. Failures of writes sent without waiting surface only when their answers are
 * read; refuse_aborted therefore feeds them through classify before it looks at the rollback mark.
 * In a dry run a savepoint stands in for each commit.
 */
#include "data/transactions.h"

#include "data/database_error.h"
#include "data/result_codes.h"
#include "platform/console.h"

namespace tenvo {

namespace {

constexpr char kCommitPoint[] = "tenvo_commit_point";
constexpr char kReleasePoint[] = "tenvo_release_commit_point";
constexpr char kSetPoint[] = "tenvo_set_commit_point";

}  // namespace

// Bypasses classify, so a failing BEGIN, COMMIT or savepoint move is fatal whatever its SQLState.
void Transactions::run_or_fatal(const std::string& sql) {
  pg::Error error;
  if (!store_.connection_or_abort().run(sql, error)) {
    store_.fail(kFatalNoNativeCode, error.message + " SQLState:" + error.state);
  }
}

// In PostgreSQL 23505 is a unique violation, 42P01 an undefined table and 42704 an undefined
// object. Other states end in fail, which must not return, since no result code follows it.
int Transactions::classify(const pg::Error& error) {
  std::string text = error.message + " SQLState:" + error.state;
  if (error.state == "23505") {
    note_rollback(text);
    return kResultDuplicate;
  }
  if (error.state == "42P01" || error.state == "42704") {
    note_rollback(text);
    boxes_.error_box(error_box_text(kFatalNoNativeCode, text));
    return kResultMissing;
  }
  store_.fail(kFatalNoNativeCode, text);
}

pg::Connection* Transactions::connection_of(const WriteMark& mark) {
  if (store_.handle() < 0 || !store_.is_connected() || mark.connection_generation != store_.generation()) {
    return nullptr;
  }
  return store_.connection();
}

void Transactions::settle_queued() {
  pg::Connection* connection = store_.connection();
  if (connection == nullptr || connection->pipeline().queued() == 0) return;
  pg::Error error;
  // The result code is dropped because the writer did not wait for it; what matters is the
  // rollback that classify notes, which refuse_aborted checks next.
  if (!connection->pipeline().read_queued(error)) classify(error);
}

void Transactions::count_committed_failures() {
  pg::Connection* connection = store_.connection();
  if (connection == nullptr) return;
  // With no transaction open, a duplicate key here leaves no mark and the run goes on.
  for (const pg::Error& error : connection->pipeline().take_committed_failures()) classify(error);
}

void Transactions::settle_committed() {
  pg::Connection* connection = store_.connection();
  if (connection == nullptr) return;
  connection->pipeline().read_committed();
  count_committed_failures();
}

void Transactions::refuse_aborted(bool wait_for_committed) {
  // Settling comes before the check below, because reading these answers may be what sets the
  // rollback mark.
  settle_queued();
  if (wait_for_committed) {
    settle_committed();
  } else {
    count_committed_failures();
  }
  if (aborted()) {
    store_.fail(kFatalNoNativeCode,
                "current transaction is aborted after: " + aborted_text_ + " SQLState:25P02");
  }
}

void Transactions::ensure_open() {
  refuse_aborted();
  if (hold_) {
    // Noted before the open() return, so that a write into a held transaction already open also
    // makes the next commit move the savepoint.
    held_dirty_ = true;
    if (!held_standalone_) held_open_ = true;
  }
  if (open()) return;
  run_or_fatal(hold_ ? std::string("BEGIN; SAVEPOINT ") + kCommitPoint : std::string("BEGIN"));
  transaction_generation_ = store_.generation();
}

void Transactions::note_rollback(const std::string& text) {
  // With nothing open the failed statement undid only itself, so later statements are unaffected.
  if (!open()) return;
  if (hold_ && !held_open_) {
    // A live run would have had nothing open here: back to the last commit point, and on.
    run_or_fatal(std::string("ROLLBACK TO SAVEPOINT ") + kCommitPoint);
    return;
  }
  aborted_generation_ = store_.generation();
  aborted_text_ = text;
}

void Transactions::commit() {
  if (store_.handle() < 0 || !store_.is_connected()) return;
  refuse_aborted();
  ++store_.counters().commits;
  if (!open()) return;
  if (hold_) {
    // What a live run would commit here stays held; the savepoint moves up to it.
    held_open_ = false;
    if (!held_dirty_) return;
    // Releasing keeps the writes in the held transaction and drops the old savepoint, so one
    // savepoint of this name remains. A second commit with no write between sends nothing.
    run_or_fatal(std::string("RELEASE SAVEPOINT ") + kCommitPoint + "; SAVEPOINT " + kCommitPoint);
    held_dirty_ = false;
    return;
  }
  run_or_fatal("COMMIT");
  transaction_generation_ = -1;
}

bool Transactions::ready_held_sending() {
  refuse_aborted(false);
  if (!open()) {
    // The first write of a connection opens the held transaction, and waits for that.
    const bool standalone = held_standalone_;
    // Forced to true so that ensure_open leaves held_open_ alone: opening the held transaction
    // here must not look like work pending in a live run.
    held_standalone_ = true;
    ensure_open();
    held_standalone_ = standalone;
  }
  if (held_declared_generation_ != store_.generation()) {
    // Unlike the gate above, this one waits for the committed writes too, as the declarations
    // below need answers of their own.
    refuse_aborted();
    pg::Connection& connection = store_.connection_or_abort();
    pg::Error error;
    if (!connection.prepare(kReleasePoint, std::string("RELEASE SAVEPOINT ") + kCommitPoint, {}, error) ||
        !connection.prepare(kSetPoint, std::string("SAVEPOINT ") + kCommitPoint, {}, error)) {
      store_.fail(kFatalNoNativeCode, error.message + " SQLState:" + error.state);
    }
    store_.counters().prepares += 2;
    held_declared_generation_ = store_.generation();
  }
  return open() && !aborted();
}

bool Transactions::send_held_commit(pg::Error& error) {
  pg::Pipeline& pipeline = store_.connection_or_abort().pipeline();
  if (!pipeline.send_committed(kReleasePoint, {}, error, true) ||
      !pipeline.send_committed(kSetPoint, {}, error, false)) {
    return false;
  }
  // Cleared once both moves are sent, not when they are answered; if sending fails the flags keep
  // their values.
  held_open_ = false;
  held_dirty_ = false;
  return true;
}

void Transactions::confirm_writes() {
  if (store_.handle() < 0 || !store_.is_connected()) return;
  settle_committed();
}

WriteMark Transactions::writes_sent_mark() {
  pg::Connection* connection = store_.connection();
  if (connection == nullptr) return {};
  return {store_.generation(), connection->pipeline().committed_sent()};
}

void Transactions::confirm_writes_through(const WriteMark& mark) {
  pg::Connection* connection = connection_of(mark);
  if (connection == nullptr) return;
  connection->pipeline().read_committed_through(mark.sent);
  count_committed_failures();
}

bool Transactions::writes_confirmed_through(const WriteMark& mark, bool waiting) {
  pg::Connection* connection = connection_of(mark);
  if (connection == nullptr) return true;
  const bool confirmed = connection->pipeline().read_arrived_committed_through(mark.sent, waiting);
  count_committed_failures();
  return confirmed;
}

int Transactions::write_answers_socket() {
  if (store_.handle() < 0 || !store_.is_connected()) return -1;
  pg::Connection* connection = store_.connection();
  return connection == nullptr ? -1 : connection->socket();
}

void Transactions::discard_held_writes() {
  // Holding ends first, so a handled failure found while settling below is only noted and does not
  // send a move back to the savepoint.
  hold_ = false;
  held_open_ = false;
  held_dirty_ = false;
  if (store_.handle() < 0 || !store_.is_connected()) return;
  settle_queued();
  settle_committed();
  if (!open()) return;
  run_or_fatal("ROLLBACK");
  transaction_generation_ = -1;
}

}  // namespace tenvo
