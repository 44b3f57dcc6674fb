// The mail scheduler's commit gate over the data layer: a mark is how far the writes sent with
// send_and_commit() had got, and a mark has passed once their answers say they are committed. The
// database waits for its answers through the run's event loop, so the mail sessions move on meanwhile.
#pragma once

#include "mail/commit_gate.h"

namespace tenvo {

class Database;

class DataCommitGate final : public CommitGate {
 public:
  // REQUIRES: the database outlives the gate.
  explicit DataCommitGate(Database& db) : db_(db) {}
  DataCommitGate(const DataCommitGate&) = delete;
  DataCommitGate& operator=(const DataCommitGate&) = delete;

  CommitMark mark() override;
  bool passed(const CommitMark& mark, bool waiting = false) override;
  int socket() override;
  void settle(const CommitMark& mark) override;
  // Held writes (a dry run) are never committed: only the answers that have arrived are read.
  void settle_all() override;

 private:
  Database& db_;
};

}  // namespace tenvo
