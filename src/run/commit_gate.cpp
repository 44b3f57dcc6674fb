#include "run/commit_gate.h"

#include "data/connection.h"
#include "data/transactions.h"
#include "platform/event_loop.h"
#include "platform/pg.h"

namespace tenvo {

namespace {

WriteMark write_mark_of(const CommitMark& mark) {
  return {mark.epoch, mark.count};
}

}  // namespace

DataCommitGate::DataCommitGate(EventLoop& loop) : loop_(loop) {
  join_connection();
}

DataCommitGate::~DataCommitGate() {
  if (pg::Connection* connection = current_connection()) connection->wait_through(nullptr);
}

void DataCommitGate::join_connection() {
  if (pg::Connection* connection = current_connection()) connection->wait_through(&loop_);
}

CommitMark DataCommitGate::mark() {
  const WriteMark mark = writes_sent_mark();
  return {mark.connection_generation, mark.sent};
}

bool DataCommitGate::passed(const CommitMark& mark, bool waiting) {
  return writes_confirmed_through(write_mark_of(mark), waiting);
}

int DataCommitGate::socket() {
  join_connection();
  return write_answers_socket();
}

void DataCommitGate::settle(const CommitMark& mark) {
  confirm_writes_through(write_mark_of(mark));
}

void DataCommitGate::settle_all() {
  confirm_writes();
}

}  // namespace tenvo
