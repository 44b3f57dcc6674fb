// What a connection has on the wire without having read the answers (libpq's pipeline mode): queued
// writes, writes sent committed, queries sent ahead; answers are read in the order sent. Verbs: send puts
// on the wire, read reads answers off it, take hands over a held answer, drop forgets one.
#pragma once

#include <climits>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "pg/link.h"
#include "pg/pending.h"
#include "pg/result.h"

namespace tenvo::pg {

class Pipeline {
 public:
  explicit Pipeline(Link& link) : link_(link) {}
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Reads every answer still due from the server (writes sent committed, queries sent ahead), in the
  // order sent, as one round trip; the answers of queries stay held. Queued writes are left alone.
  void read_due();

  // Queued writes: sends a prepared write without a sync, so that it waits for its group. REQUIRES:
  // read_queued() before any synchronous statement of the connection.
  // rows: the rows the write stores (several for one statement of many rows).
  bool send_queued(const std::string& name, const Values& values, Error& error, long rows = 1);
  // Sends the sync that lets the writes queued since the last one leave, after reading the answers of
  // the groups sent before the last one: two groups travel while the next is built. False and the
  // first failure's error when one of those earlier groups failed.
  bool send_queued_group(Error& error);
  // Reads the answers of every queued write (sending the last group first) and leaves pipeline mode;
  // false and the first failure's error when one failed.
  bool read_queued(Error& error);
  // Queued writes whose answers were not read yet, those of them whose group has not left, and the
  // rows those write.
  long queued() const;
  long queued_unsent() const;
  long queued_unsent_rows() const;

  // Writes sent committed. Each is a transaction of its own (a sync follows it, so the server commits
  // it before it reads what is sent after it, and a failure of one leaves the others alone), numbered
  // from 1 in the order sent: its number is its ticket. Queries sent ahead before it leave first, as a
  // round trip of their own. With with_next the write waits for the next one sent committed, and the
  // two (or more) are one transaction. The rows this statement answers with go to reader, when given, as
  // its answer is read. False and error when the write could not be sent.
  bool send_committed(const std::string& name, const Values& values, Error& error, bool with_next = false,
                      RowsReader reader = {});
  // The ticket of the last write sent committed (0 before the first).
  long committed_sent() const { return committed_sent_; }
  // Reads the answers of every write sent committed still due, as one round trip at most.
  void read_committed();
  // Reads the answers of the writes up to the ticket, leaving those of later ones on their way.
  void read_committed_through(long ticket);
  // read_committed_through() without waiting: reads the answers that have arrived, in order, and says
  // whether those of the writes up to the ticket were among them. An answer that has only partly
  // arrived is read to its end. With counted, a round trip counts when any of them was still to read.
  bool read_arrived_committed_through(long ticket, bool counted);
  // The failures among the answers of writes sent committed read so far, oldest first; the list is
  // emptied.
  std::vector<Error> take_committed_failures();

  // Queries sent ahead: sends a prepared query without waiting, so that several lookups share one
  // round trip. It leaves with send_ahead_group() or the next round trip. False when nothing was sent:
  // writes are queued, or enough queries are ahead already.
  bool send_ahead(const std::string& name, const Values& values, long tag = 0);
  // Makes the queries sent ahead leave now, so that the server answers them while the program does
  // other work; reading the answers is left to the next call that needs them.
  void send_ahead_group();
  // The answer of a query sent ahead under this name with these values, read now if it is still due:
  // true with ok and rows or error filled. False when there is none, or when an earlier failure in the
  // same round trip kept the server from running it.
  bool take_ahead(const std::string& name, const Values& values, bool& ok, Rows& rows, Error& error);
  // Drops the answers of queries sent ahead (reading those still due first): every one, or those whose
  // statement name `which` accepts.
  void drop_ahead();
  void drop_ahead_if(const std::function<bool(const std::string& name)>& which);
  // Drops the answers of the queries sent ahead with a tag below `tag`, reading only those still due
  // among them, and what was sent before them.
  void drop_ahead_tagged_below(long tag);
  // Queries sent ahead whose answers were not taken.
  size_t ahead() const;

 private:
  template <class Kind>
  long count() const;
  bool ahead_awaits_answer() const;
  // Leaves pipeline mode once no answer is due from the server.
  void leave_when_idle();
  // Reads the answers of the groups of queued writes that left, oldest first, up to the group numbered
  // up_to; false and the first failure's error when one of them failed.
  bool read_sent_groups(long up_to, Error& error);
  // Reads the answers of the writes sent committed up to a ticket (and those of the queries sent ahead
  // before them); the caller counts the round trip.
  void read_committed_answers(long up_to = LONG_MAX);
  // The first entry still due that is not a queued write; pending_.end() when there is none.
  std::deque<Pending>::iterator first_due();
  // Reads the answers of the first thing still due: the write, or the group of queries sent ahead that
  // left together. False when nothing is due.
  bool read_next_due();
  void read_committed_write();
  void read_ahead_group(long group);
  // A broken connection: every write still due fails (once), every query still due failed, with the
  // connection's error.
  void fail_every_due();

  Link& link_;
  std::deque<Pending> pending_;
  std::vector<Error> committed_failures_;
  long groups_sent_ = 0;         // groups of queries sent ahead that have left
  long queued_groups_sent_ = 0;  // groups of queued writes that have left
  long grouped_ = 0;             // writes sent committed waiting for the one that closes their transaction
  long committed_sent_ = 0;      // writes sent committed, and of them those whose answers were read
  long committed_read_ = 0;
  int grouped_reader_at_ = -1;  // of the writes grouped so far, the one whose rows go to grouped_reader_
  RowsReader grouped_reader_;
};

}  // namespace tenvo::pg
