// The database engine's connection, the only way to the server: synchronous statements (run, prepare,
// execute, cursors), and its pipeline for what goes without waiting, whose answers due are read before
// any synchronous statement so that nothing overtakes them.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pg/link.h"
#include "pg/pipeline.h"
#include "pg/result.h"

namespace tenvo::pg {

class Connection {
 public:
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens a connection from keyword/value pairs (see Link::open); it waits through `loop` and hands the
  // server's notices to `notices`. Returns nullptr and fills error on failure.
  static std::unique_ptr<Connection> open(const std::vector<std::pair<std::string, std::string>>& keywords,
                                          bool expand_dbname, EventLoop& loop, NoticeSink notices,
                                          Error& error);

  // Runs a statement without parameters (BEGIN, COMMIT, SET ...). False and error on failure.
  bool run(const std::string& sql, Error& error);
  // Prepares a named statement ($1.. placeholders) with its parameter types.
  bool prepare(const std::string& name, const std::string& sql, const std::vector<ParamType>& types,
               Error& error);
  // Executes a prepared statement. Rows filled on success.
  bool execute(const std::string& name, const Values& values, Rows& rows, Error& error);
  // Opens the cursor `cursor` over a query ($1.. placeholders) with typed parameters. It is declared
  // WITH HOLD, so it stays readable after later commits; the server keeps its rows, not the client.
  bool declare_cursor(const std::string& cursor, const std::string& sql, const std::vector<ParamType>& types,
                      const Values& values, Error& error);
  // Reads the next `count` rows (fewer at the end) of an open cursor into rows.
  bool fetch(const std::string& cursor, int count, Rows& rows, Error& error);
  // Closes an open cursor.
  bool close_cursor(const std::string& cursor, Error& error);

  // What goes without waiting for its answer.
  Pipeline& pipeline() { return pipeline_; }
  const Pipeline& pipeline() const { return pipeline_; }

  // The connection's socket, to wait on for answers together with other work; -1 when closed.
  int socket() const;
  // The database's encoding as the server names it ("UTF8", "SQL_ASCII", "LATIN1", ...); empty when it
  // cannot tell.
  std::string server_encoding() const;
  // Server round trips made so far (statements sent and answered).
  long round_trips() const { return link_->round_trips(); }
  // Seconds the server may take to answer (Link::set_answer_limit).
  void set_answer_limit(int seconds) { link_->set_answer_limit(seconds); }

 private:
  explicit Connection(std::unique_ptr<Link> link) : link_(std::move(link)), pipeline_(*link_) {}
  // Sends one statement with `send` and collects its answer as libpq's synchronous calls would: its
  // first failure, else its last result; nullptr when it could not be sent.
  template <class Send>
  pg_result* sent_alone(Send send);

  std::unique_ptr<Link> link_;
  Pipeline pipeline_;
};

}  // namespace tenvo::pg
