// A commit gate for tests of the mail scheduler: the test's outcomes "write" by calling write(), and what
// is written is committed only when the scheduler settles it (or the test commits it), so that a test
// sees exactly what the scheduler waited for and when.
#pragma once

#include <algorithm>

#include "mail/commit_gate.h"

namespace tenvo::test {

class FakeCommitGate final : public CommitGate {
 public:
  // One more write, not committed yet.
  void write() { ++written_; }
  // Commits everything written so far, as an answer arriving would.
  void commit_all() { committed_ = written_; }
  long written() const { return written_; }
  long committed() const { return committed_; }
  // How often the scheduler waited for a mark (settle) rather than finding it passed.
  int settles() const { return settles_; }

  CommitMark mark() override { return {0, written_}; }
  bool passed(const CommitMark& mark, bool) override { return committed_ >= mark.count; }
  int socket() override { return -1; }
  void settle(const CommitMark& mark) override {
    ++settles_;
    committed_ = std::max(committed_, mark.count);
  }
  void settle_all() override { committed_ = written_; }

 private:
  long written_ = 0;
  long committed_ = 0;
  int settles_ = 0;
};

}  // namespace tenvo::test
