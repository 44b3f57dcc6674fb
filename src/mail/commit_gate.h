// What the mail scheduler needs of the database: a mark of what the outcomes handed over so far have
// written, and whether (or once) everything by a mark is committed. The run implements it over its
// data layer; the mail subsystem never sees that layer.
#pragma once

namespace tenvo {

// How far the writes had got at one moment; a gate's own numbering, compared only by the gate.
struct CommitMark {
  long epoch = -1;
  long count = 0;
};

class CommitGate {
 public:
  virtual ~CommitGate() = default;
  // The mark of everything written so far.
  virtual CommitMark mark() = 0;
  // Whether everything written by the mark is committed: reads the answers that have arrived, never
  // waits. `waiting` says the caller waits for the rest next.
  virtual bool passed(const CommitMark& mark, bool waiting = false) = 0;
  // The socket on which the answers arrive, for a caller that waits for it with other work (and then
  // asks passed() again); -1 when there is none.
  virtual int socket() = 0;
  // Waits until everything written by the mark is committed.
  virtual void settle(const CommitMark& mark) = 0;
  // Waits until everything written so far is committed.
  virtual void settle_all() = 0;
};

}  // namespace tenvo
