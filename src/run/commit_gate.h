// The mail scheduler's commit gate over the data layer: a mark is how far the writes sent with
// send_and_commit() had got, and a mark has passed once their answers say they are committed. While the
// gate is open the database connection waits for its answers through the run's event loop, so that the
// mail sessions move on meanwhile.
#pragma once

#include "mail/commit_gate.h"

namespace tenvo {

class EventLoop;

class DataCommitGate final : public CommitGate {
 public:
  // REQUIRES: the loop outlives the gate.
  explicit DataCommitGate(EventLoop& loop);
  ~DataCommitGate() override;
  DataCommitGate(const DataCommitGate&) = delete;
  DataCommitGate& operator=(const DataCommitGate&) = delete;

  CommitMark mark() override;
  bool passed(const CommitMark& mark, bool waiting = false) override;
  int socket() override;
  void settle(const CommitMark& mark) override;
  void settle_all() override;

 private:
  // Makes the connection open now wait through the loop.
  void join_connection();

  EventLoop& loop_;
};

}  // namespace tenvo
