#include "run/commit_gate.h"

#include "data/database.h"

namespace tenvo {

namespace {

WriteMark write_mark_of(const CommitMark& mark) {
  return {mark.epoch, mark.count};
}

}  // namespace

CommitMark DataCommitGate::mark() {
  const WriteMark mark = db_.writes_sent_mark();
  return {mark.connection_generation, mark.sent};
}

bool DataCommitGate::passed(const CommitMark& mark, bool waiting) {
  return db_.writes_confirmed_through(write_mark_of(mark), waiting);
}

int DataCommitGate::socket() {
  return db_.write_answers_socket();
}

void DataCommitGate::settle(const CommitMark& mark) {
  db_.confirm_writes_through(write_mark_of(mark));
}

void DataCommitGate::settle_all() {
  // A dry run's writes are held and never committed, so its folder mail waits for none of them; the
  // answers that have arrived are read, as a live run's mail reads them, and a failure among them
  // ends the run, which takes the folder's files back.
  if (db_.holds_writes()) {
    db_.writes_confirmed_through(db_.writes_sent_mark());
    return;
  }
  db_.confirm_writes();
}

}  // namespace tenvo
