// One libpq connection handle with what belongs to it alone: how long its server may take to answer,
// whether it was cut for staying silent past that, its round trips, and where its notices go. Every
// wait for an answer goes through the run's event loop, so other work moves on meanwhile.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pg/result.h"

struct pg_conn;
struct pg_result;

namespace tenvo {
class EventLoop;
}

namespace tenvo::pg {

// Where the server's notices and warnings go, one line each; warning is true for a warning (or a
// notice whose severity the server does not say), false for the rest, which is information.
using NoticeSink = std::function<void(const std::string& line, bool warning)>;

class Link {
 public:
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  ~Link();

  // Opens a connection from keyword/value pairs (no string is parsed, so no value can add a keyword).
  // When a keyword is "dbname" and expand_dbname is true, its value may itself be a connection string.
  // Returns nullptr and fills error on failure.
  static std::unique_ptr<Link> open(const std::vector<std::pair<std::string, std::string>>& keywords,
                                    bool expand_dbname, EventLoop& loop, NoticeSink notices, Error& error);

  // The libpq handle, for the engine's own files only.
  pg_conn* handle() const { return conn_; }
  // One more server round trip.
  void count_round_trip() { ++round_trips_; }
  long round_trips() const { return round_trips_; }
  // Seconds the server may take to answer each statement (or group of them) sent; past them the
  // connection is cut, and every later call fails saying the server stopped answering (SQLSTATE
  // 08006). 0, the default, waits for as long as it takes.
  void set_answer_limit(int seconds) { limit_seconds_ = seconds; }

  // Fills error from a failed result, or from the connection when there is no result.
  void describe(pg_result* result, Error& error) const;
  // Copies a successful result into rows and releases it; false and error (result released) on failure.
  bool take_result(pg_result* result, Rows& rows, Error& error) const;
  // The next result (PQgetResult), waiting for it through the event loop for at most the answer limit.
  pg_result* next_result();
  // Sends a prepared statement in pipeline mode, entering it first when it is off, without waiting.
  bool send_pipelined(const std::string& name, const Values& values);

 private:
  Link(pg_conn* conn, EventLoop& loop, NoticeSink notices)
      : conn_(conn), loop_(loop), notices_(std::move(notices)) {}
  static void show_notice(void* link, const pg_result* notice);
  // Waits until the next answer can be read without blocking, for at most the answer limit.
  void await_answer();
  // Cuts a connection whose server gave no answer within the limit: with its socket shut, libpq finds
  // the connection at its end and reports it broken at once, at this call and every later one.
  void cut_silent_server();

  pg_conn* conn_;
  EventLoop& loop_;
  NoticeSink notices_;
  long round_trips_ = 0;
  int limit_seconds_ = 0;  // 0: no limit
  bool silent_ = false;    // cut for staying silent: every failure says so, whatever libpq makes of it
};

}  // namespace tenvo::pg
