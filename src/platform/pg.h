// The PostgreSQL client adapter: the only code that sees libpq. It opens connections from keyword
// values, prepares and executes statements with typed text parameters, and reports errors as plain
// values (message, SQLSTATE) so the statement layer can classify them in one place.
#pragma once

#include <climits>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tenvo {
class EventLoop;
}  // namespace tenvo

namespace tenvo::pg {

// Parameter types as the server sees them.
enum class ParamType { SmallInt, Integer, FixedText, Date, Timestamp };

// An error as the server or the client library reported it.
struct Error {
  std::string message;  // primary message, or the client library's text
  std::string state;    // SQLSTATE; "08001" when a connection could not be made, "08006" when it broke
};

// The rows of one executed statement, held on the client: readable after later commits.
class Rows {
 public:
  Rows() = default;
  Rows(std::vector<std::vector<std::optional<std::string>>> cells, long affected)
      : cells_(std::move(cells)), affected_(affected) {}
  size_t count() const { return cells_.size(); }
  // Value of a column (0-based) of a row; nullopt for NULL or a column out of range.
  const std::optional<std::string>& value(size_t row, size_t column) const;
  // Rows changed by an insert, update or delete; -1 when the statement does not tell.
  long affected() const { return affected_; }

 private:
  std::vector<std::vector<std::optional<std::string>>> cells_;
  long affected_ = -1;
};

class Connection {
 public:
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Opens a connection from keyword/value pairs (no string is parsed, so no value can add a keyword).
  // When a keyword is "dbname" and expand_dbname is true, its value may itself be a connection string.
  // Returns nullptr and fills error on failure.
  static std::unique_ptr<Connection> open(const std::vector<std::pair<std::string, std::string>>& keywords,
                                          bool expand_dbname, Error& error);

  // Runs a statement without parameters (BEGIN, COMMIT, SET ...). False and error on failure.
  bool run(const std::string& sql, Error& error);
  // Prepares a named statement ($1.. placeholders) with its parameter types.
  bool prepare(const std::string& name, const std::string& sql, const std::vector<ParamType>& types,
               Error& error);
  // Executes a prepared statement; values are text forms, nullopt for NULL. Rows filled on success.
  bool execute(const std::string& name, const std::vector<std::optional<std::string>>& values, Rows& rows,
               Error& error);
  // Sends a prepared statement without waiting for its answer (libpq's pipeline mode). REQUIRES: flush()
  // before any other call of this connection, which then reads the answers.
  bool queue(const std::string& name, const std::vector<std::optional<std::string>>& values, Error& error);
  // Makes the statements queued since the last push leave with a sync, after reading the answers of
  // the group pushed before them: one group travels while the next is built. False and the first
  // failure's error when one of that earlier group failed.
  bool push_queued(Error& error);
  // Reads the answers of every queued statement; false and the first failure's error when one failed.
  bool flush(Error& error);
  // Statements queued whose answers were not read yet, and those of them not pushed yet.
  long queued() const;
  long queued_unpushed() const;
  // Sends a prepared write as a transaction of its own without waiting for its answer (libpq's pipeline
  // mode): a sync follows it, so the server commits it before it reads what is sent after it, and a
  // failure of one such write leaves the others alone. The answers are read by read_committed(), or
  // before any call that needs the connection to itself; failures are kept for take_committed_failures().
  // Queries sent ahead before it leave first, as a round trip of their own; their answers are read when
  // needed, and those of the writes when their turn comes. False and error when the write could not be
  // sent.
  // With with_next the write waits for the next one sent committed, and the two (or more) are one
  // transaction: a failure of one rolls back all of them. Nothing else may be sent in between.
  bool send_committed(const std::string& name, const std::vector<std::optional<std::string>>& values,
                      Error& error, bool with_next = false);
  // Reads the answers of the writes sent committed that are still due, in one round trip at most.
  void read_committed();
  // Writes sent committed on this connection so far; a mark for read_committed_through().
  long committed_sent() const { return committed_sent_; }
  // Reads the answers of the writes sent committed up to the mark (the first `mark` of them), leaving
  // those of later ones on their way.
  void read_committed_through(long mark);
  // read_committed_through() without waiting: reads the answers that have arrived, in order, and says
  // whether those of the writes up to the mark were among them. An answer that has only partly arrived
  // is read to its end. With counted, a round trip counts when any of those answers was still to read
  // (the caller waits for the rest).
  bool committed_through_without_waiting(long mark, bool counted);
  // The connection's socket, to wait on for those answers together with other work; -1 when closed.
  int socket() const;
  // The failures among the answers of writes sent committed read so far, oldest first; the list is
  // emptied.
  std::vector<Error> take_committed_failures();
  // Sends a prepared query without waiting for its answer (libpq's pipeline mode), so that several
  // lookups share one round trip; take_ahead() hands its rows over later. The queries leave together
  // at push_ahead() or with the next round trip; every other call of this connection first reads the
  // answers of what went ahead. False when nothing was sent: writes are queued, or enough queries are
  // ahead already.
  bool send_ahead(const std::string& name, const std::vector<std::optional<std::string>>& values,
                  long tag = 0);
  // Makes the queries sent ahead leave now, so that the server answers them while the program does
  // other work; reading the answers is left to the next call that needs them.
  void push_ahead();
  // The answer of a query sent ahead under this name with these values, read now if it is still due:
  // true with ok and rows or error filled, as execute() would have. False when there is none, or when an
  // earlier failure in the same round trip kept the server from running it; nothing is filled then.
  bool take_ahead(const std::string& name, const std::vector<std::optional<std::string>>& values, bool& ok,
                  Rows& rows, Error& error);
  // Drops the answers of queries sent ahead (reading those still due first): every one, or those whose
  // statement name `which` accepts.
  void forget_ahead();
  void forget_ahead(const std::function<bool(const std::string& name)>& which);
  // Drops the answers of the queries sent ahead with a tag below `tag` (send_ahead's), reading only
  // those still due among them, and what was sent before them.
  void forget_ahead_tagged_below(long tag);
  // Queries sent ahead whose answers were not taken.
  size_t ahead() const;
  // Opens the cursor `cursor` over a query ($1.. placeholders) with typed parameters. It is declared
  // WITH HOLD, so it stays readable after later commits; the server keeps its rows, not the client.
  bool declare_cursor(const std::string& cursor, const std::string& sql, const std::vector<ParamType>& types,
                      const std::vector<std::optional<std::string>>& values, Error& error);
  // Reads the next `count` rows (fewer at the end) of an open cursor into rows.
  bool fetch(const std::string& cursor, int count, Rows& rows, Error& error);
  // Closes an open cursor.
  bool close_cursor(const std::string& cursor, Error& error);
  // True while the server connection is usable.
  bool ok() const;
  // The server product and version as "PostgreSQL 15.x"; empty when it cannot tell.
  std::string product() const;
  // The database's encoding as the server names it ("UTF8", "SQL_ASCII", "LATIN1", ...); empty when it
  // cannot tell.
  std::string server_encoding() const;
  // Server round trips made so far (statements sent and answered).
  long round_trips() const { return round_trips_; }
  // Server round trips of every connection of the process.
  static long total_round_trips();
  // Seconds the server may take to answer each statement (or group of them) sent; past them the
  // connection is cut, and the call and every later one fail saying the server stopped answering
  // (SQLSTATE 08006). 0, the default, waits for as long as it takes.
  void set_answer_limit(int seconds);
  // Waits for answers through the loop, so that its participants move on meanwhile; null: plain waits.
  // REQUIRES: the loop outlives its use here.
  void wait_through(EventLoop* loop);

 private:
  // What an answer still to come, or held, is for: a queued write (its group's first failure is the
  // failure of the group), a write sent committed (a failure is kept for take_committed_failures), or a
  // query sent ahead (its answer is held until taken or dropped).
  enum class Awaited { QueuedWrite, CommittedWrite, AheadQuery };

  // One entry of the queue of answers, in the order the statements were sent.
  struct Pending {
    explicit Pending(Awaited kind) : awaited(kind) {}
    Awaited awaited;
    bool left = false;      // the sync that closes its group was sent, so the server is answering it
    bool answered = false;  // a query sent ahead whose answer was read and is held
    int statements = 1;     // of a write sent committed: the statements of its transaction
    long group = 0;         // of a query sent ahead: the round trip it left with (0: not left yet)
    long tag = 0;           // of a query sent ahead: its sender's mark
    // Of a query sent ahead: its name and values, and once answered its outcome. ran is false when an
    // earlier failure of its round trip kept the server from running it.
    std::string name;
    std::vector<std::optional<std::string>> values;
    bool ran = false;
    bool ok = false;
    Rows rows;
    Error error;
  };

  explicit Connection(void* conn) : conn_(conn) {}
  // Entries of one kind, all of them or only those not answered yet.
  long count(Awaited awaited) const;
  bool awaits_answer(Awaited awaited) const;
  // Leaves pipeline mode once no answer is due from the server.
  void leave_pipeline_when_idle();
  // Reads every answer still due (writes sent committed, queries sent ahead), in the order sent.
  void read_ahead();
  // Reads the answers of `statements` queued statements and their sync, in one round trip.
  bool read_queued(long statements, Error& error);
  // Reads the answers of the group that left with the last push, if any.
  bool read_pushed(Error& error);
  // Reads the answers of the writes sent committed, all of them or up to a mark (and those of the
  // queries sent ahead before them); the caller counts the round trip.
  void read_committed_answers(long up_to = LONG_MAX);
  // The first thing still due, in the order sent: a write sent committed, or a query sent ahead whose
  // answer was not read; pending_.end() when nothing is.
  std::deque<Pending>::iterator first_due();
  // Reads the answers of the first thing still due: the write, or the group of queries sent ahead that
  // left together. False when nothing is due.
  bool read_next_due();
  void read_committed_write();
  void read_ahead_group(long group);
  // A broken connection: every write still due fails (once), every query still due failed, with the
  // connection's error.
  void fail_every_due();

  void* conn_;  // PGconn*
  long round_trips_ = 0;
  std::deque<Pending> pending_;
  std::vector<Error> committed_failures_;
  long groups_sent_ = 0;     // groups of queries sent ahead that have left
  long grouped_ = 0;         // writes sent committed waiting for the one that closes their transaction
  long committed_sent_ = 0;  // writes sent committed, and of them those whose answers were read
  long committed_read_ = 0;
};

}  // namespace tenvo::pg
