#include "platform/pg.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "platform/console.h"
#include "platform/pg_wire.h"
#include "platform/event_loop.h"

namespace tenvo::pg {

namespace wire {

long process_round_trips = 0;

void count_round_trip(long& connection_trips) {
  ++connection_trips;
  ++process_round_trips;
}

// Server OIDs of the parameter types (pg_type.oid; stable across versions).
Oid oid_of(ParamType type) {
  switch (type) {
    case ParamType::SmallInt: return 21;     // int2
    case ParamType::Integer: return 23;      // int4
    case ParamType::FixedText: return 1042;  // bpchar: trailing blanks never count
    case ParamType::Date: return 1082;       // date
    case ParamType::Timestamp: return 1114;  // timestamp without time zone
  }
  return 0;
}

std::string trim_newlines(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// How long the server of a connection may take to answer, and whether it was cut for staying silent
// past that: every failure on such a connection says so, whatever libpq makes of the cut.
struct AnswerWatch {
  int limit_seconds = 0;  // 0: no limit
  bool silent = false;
  EventLoop* loop = nullptr;  // where the waits for answers go, moving other work on meanwhile
};

std::unordered_map<const PGconn*, AnswerWatch>& answer_watches() {
  static std::unordered_map<const PGconn*, AnswerWatch> watches;
  return watches;
}

// Fills error from a failed result, or from the connection when there is no result.
void describe(PGconn* conn, PGresult* result, Error& error) {
  error = Error{};
  const auto watch = answer_watches().find(conn);
  if (watch != answer_watches().end() && watch->second.silent) {
    error.message = "the database server stopped answering: no answer within " +
                    std::to_string(watch->second.limit_seconds) + " seconds (BANCO-TEMPO)";
    error.state = "08006";
    return;
  }
  if (result != nullptr) {
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    error.message = primary ? primary : trim_newlines(PQresultErrorMessage(result));
    error.state = state ? state : "";
  }
  if (error.message.empty()) error.message = trim_newlines(PQerrorMessage(conn));
  if (error.state.empty() && PQstatus(conn) != CONNECTION_OK) error.state = "08006";
  if (error.message.empty()) error.message = "unknown database client error";
}

// Copies a successful result into rows and releases it; false and error (result released) on failure.
bool take_result(PGconn* conn, PGresult* result, Rows& rows, Error& error) {
  ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    describe(conn, result, error);
    PQclear(result);
    return false;
  }
  std::vector<std::vector<std::optional<std::string>>> cells;
  int row_count = PQntuples(result);
  int column_count = PQnfields(result);
  cells.reserve(row_count);
  for (int r = 0; r < row_count; ++r) {
    std::vector<std::optional<std::string>> row;
    row.reserve(column_count);
    for (int c = 0; c < column_count; ++c) {
      if (PQgetisnull(result, r, c)) {
        row.emplace_back(std::nullopt);
      } else {
        row.emplace_back(std::string(PQgetvalue(result, r, c), PQgetlength(result, r, c)));
      }
    }
    cells.push_back(std::move(row));
  }
  const char* tuples = PQcmdTuples(result);
  long affected = (tuples != nullptr && *tuples != '\0') ? std::strtol(tuples, nullptr, 10) : -1;
  PQclear(result);
  rows = Rows(std::move(cells), affected);
  return true;
}

// Cuts a connection whose server gave no answer within the limit. With its socket shut, libpq finds the
// connection at its end and reports it broken at once, at this call and every later one, instead of
// waiting on.
void cut_silent_server(PGconn* conn) {
  answer_watches()[conn].silent = true;
  shutdown(PQsocket(conn), SHUT_RDWR);
  PQconsumeInput(conn);
}

// Waits until the next answer can be read without blocking, for at most the connection's answer limit.
void await_answer(PGconn* conn) {
  const auto watch = answer_watches().find(conn);
  const int limit_seconds = watch == answer_watches().end() ? 0 : watch->second.limit_seconds;
  EventLoop* loop = watch == answer_watches().end() ? nullptr : watch->second.loop;
  // Without a limit and without other work to do meanwhile, libpq's own wait does.
  if ((limit_seconds <= 0 && loop == nullptr) || PQstatus(conn) != CONNECTION_OK) return;
  const auto deadline = limit_seconds > 0
                            ? std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds)
                            : std::chrono::steady_clock::time_point::max();
  // What is still to be sent goes first: the server cannot answer what it has not got.
  while (PQflush(conn) == 0 && PQisBusy(conn)) {
    const long long left = limit_seconds <= 0 ? INT_MAX
                                              : std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    deadline - std::chrono::steady_clock::now())
                                                    .count();
    if (left <= 0) {
      cut_silent_server(conn);
      return;
    }
    const int wait_ms = static_cast<int>(std::min<long long>(left, INT_MAX));
    int ready = 0;
    if (loop != nullptr) {
      const int revents = loop->wait_once(PQsocket(conn), POLLIN, wait_ms);
      ready = revents < 0 ? -1 : revents != 0 ? 1 : 0;
    } else {
      pollfd socket{PQsocket(conn), POLLIN, 0};
      ready = poll(&socket, 1, wait_ms);
    }
    if (ready < 0 && errno != EINTR) return;
    // A broken connection is left to PQgetResult, which reports it.
    if (ready > 0 && PQconsumeInput(conn) == 0) return;
  }
}

// PQgetResult, waiting for the answer for at most the connection's answer limit.
PGresult* next_result(PGconn* conn) {
  await_answer(conn);
  return PQgetResult(conn);
}

// Sends one statement with `send` and collects its answer as libpq's synchronous calls would, waiting
// for at most the answer limit: its first failure, else its last result; nullptr when it could not be sent.
// Outside pipeline mode only: there its answer would wait behind a sync that is not coming, and the
// synchronous calls refuse there too.
PGresult* sent_alone(PGconn* conn, const std::function<int()>& send) {
  if (PQpipelineStatus(conn) != PQ_PIPELINE_OFF || send() != 1) return nullptr;
  PGresult* kept = nullptr;
  for (PGresult* result = next_result(conn); result != nullptr; result = next_result(conn)) {
    const ExecStatusType kept_status = kept ? PQresultStatus(kept) : PGRES_COMMAND_OK;
    if (kept_status != PGRES_COMMAND_OK && kept_status != PGRES_TUPLES_OK) {
      PQclear(result);  // the first failure is the one that counts
      continue;
    }
    PQclear(kept);
    kept = result;
  }
  return kept;
}

std::vector<const char*> param_pointers(const std::vector<std::optional<std::string>>& values) {
  std::vector<const char*> params;
  for (const auto& value : values) params.push_back(value ? value->c_str() : nullptr);
  return params;
}

// Sends a prepared statement in pipeline mode, entering it first when it is off, without waiting.
bool send_pipelined(PGconn* conn, const std::string& name, const std::vector<std::optional<std::string>>& values) {
  if (PQpipelineStatus(conn) == PQ_PIPELINE_OFF && PQenterPipelineMode(conn) != 1) return false;
  const std::vector<const char*> params = param_pointers(values);
  return PQsendQueryPrepared(conn, name.c_str(), static_cast<int>(params.size()),
                             params.empty() ? nullptr : params.data(), nullptr, nullptr, 0) == 1;
}

// The server's notices and warnings (a trigger's RAISE NOTICE, a deprecation) go to the console as one
// line each, a warning as a warning and the rest as information. libpq's own processor writes to
// whatever descriptor 2 is, and the run's standard error may be anything the scheduler left.
void show_notice(void*, const PGresult* notice) {
  const char* message = PQresultErrorMessage(notice);
  if (message == nullptr || *message == '\0') return;
  const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
  if (severity == nullptr || std::string_view(severity) == "WARNING") {
    console().message_line(message);
  } else {
    console().info_line(message);
  }
}

// A cursor name as an identifier: the names are the program's own, quoted all the same.
std::string quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace wire

using namespace wire;

const std::optional<std::string>& Rows::value(size_t row, size_t column) const {
  static const std::optional<std::string> kNull;
  if (row >= cells_.size() || column >= cells_[row].size()) return kNull;
  return cells_[row][column];
}

Connection::~Connection() {
  answer_watches().erase(as_conn(conn_));
  if (conn_ != nullptr) PQfinish(as_conn(conn_));
}

void Connection::set_answer_limit(int seconds) {
  answer_watches()[as_conn(conn_)].limit_seconds = seconds;
}

void Connection::wait_through(EventLoop* loop) {
  answer_watches()[as_conn(conn_)].loop = loop;
}

std::unique_ptr<Connection> Connection::open(const std::vector<std::pair<std::string, std::string>>& keywords,
                                             bool expand_dbname, Error& error) {
  std::vector<const char*> keys;
  std::vector<const char*> values;
  for (const auto& [key, value] : keywords) {
    keys.push_back(key.c_str());
    values.push_back(value.c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* conn = PQconnectdbParams(keys.data(), values.data(), expand_dbname ? 1 : 0);
  if (conn == nullptr) {
    error = Error{"out of memory while connecting", "08001"};
    return nullptr;
  }
  if (PQstatus(conn) != CONNECTION_OK) {
    error = Error{trim_newlines(PQerrorMessage(conn)), "08001"};
    PQfinish(conn);
    return nullptr;
  }
  PQsetNoticeReceiver(conn, show_notice, nullptr);
  return std::unique_ptr<Connection>(new Connection(conn));
}

bool Connection::run(const std::string& sql, Error& error) {
  read_ahead();
  count_round_trip(round_trips_);
  PGresult* result = sent_alone(as_conn(conn_), [&] { return PQsendQuery(as_conn(conn_), sql.c_str()); });
  ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  if (!ok) describe(as_conn(conn_), result, error);
  PQclear(result);
  return ok;
}

bool Connection::prepare(const std::string& name, const std::string& sql, const std::vector<ParamType>& types,
                         Error& error) {
  read_ahead();
  std::vector<Oid> oids;
  for (ParamType type : types) oids.push_back(oid_of(type));
  count_round_trip(round_trips_);
  PGresult* result = sent_alone(as_conn(conn_), [&] {
    return PQsendPrepare(as_conn(conn_), name.c_str(), sql.c_str(), static_cast<int>(oids.size()),
                         oids.empty() ? nullptr : oids.data());
  });
  bool ok = result != nullptr && PQresultStatus(result) == PGRES_COMMAND_OK;
  if (!ok) describe(as_conn(conn_), result, error);
  PQclear(result);
  return ok;
}

bool Connection::execute(const std::string& name, const std::vector<std::optional<std::string>>& values,
                         Rows& rows, Error& error) {
  read_ahead();
  const std::vector<const char*> params = param_pointers(values);
  count_round_trip(round_trips_);
  PGresult* result = sent_alone(as_conn(conn_), [&] {
    return PQsendQueryPrepared(as_conn(conn_), name.c_str(), static_cast<int>(params.size()),
                               params.empty() ? nullptr : params.data(), nullptr, nullptr, 0);
  });
  return take_result(as_conn(conn_), result, rows, error);
}

bool Connection::declare_cursor(const std::string& cursor, const std::string& sql,
                                const std::vector<ParamType>& types,
                                const std::vector<std::optional<std::string>>& values, Error& error) {
  read_ahead();
  std::vector<Oid> oids;
  for (ParamType type : types) oids.push_back(oid_of(type));
  const std::vector<const char*> params = param_pointers(values);
  const std::string declare = "DECLARE " + quoted(cursor) + " NO SCROLL CURSOR WITH HOLD FOR " + sql;
  count_round_trip(round_trips_);
  PGresult* result = sent_alone(as_conn(conn_), [&] {
    return PQsendQueryParams(as_conn(conn_), declare.c_str(), static_cast<int>(params.size()),
                             oids.empty() ? nullptr : oids.data(), params.empty() ? nullptr : params.data(),
                             nullptr, nullptr, 0);
  });
  Rows none;
  return take_result(as_conn(conn_), result, none, error);
}

bool Connection::fetch(const std::string& cursor, int count, Rows& rows, Error& error) {
  read_ahead();
  const std::string sql = "FETCH FORWARD " + std::to_string(count) + " FROM " + quoted(cursor);
  count_round_trip(round_trips_);
  PGresult* result = sent_alone(as_conn(conn_), [&] { return PQsendQuery(as_conn(conn_), sql.c_str()); });
  return take_result(as_conn(conn_), result, rows, error);
}

bool Connection::close_cursor(const std::string& cursor, Error& error) {
  return run("CLOSE " + quoted(cursor), error);
}

long Connection::total_round_trips() { return process_round_trips; }

bool Connection::ok() const { return conn_ != nullptr && PQstatus(as_conn(conn_)) == CONNECTION_OK; }

std::string Connection::server_encoding() const {
  const char* encoding = conn_ != nullptr ? PQparameterStatus(as_conn(conn_), "server_encoding") : nullptr;
  return encoding != nullptr ? encoding : "";
}

std::string Connection::product() const {
  if (!ok()) return "";
  int version = PQserverVersion(as_conn(conn_));
  if (version <= 0) return "";
  return "PostgreSQL " + std::to_string(version / 10000) + "." + std::to_string(version % 10000);
}

}  // namespace tenvo::pg
