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
#include <unordered_map>

#include "platform/console.h"

namespace tenvo::pg {

namespace {

PGconn* as_conn(void* p) { return static_cast<PGconn*>(p); }

long process_round_trips = 0;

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
  if (watch == answer_watches().end() || watch->second.limit_seconds <= 0 ||
      PQstatus(conn) != CONNECTION_OK) {
    return;
  }
  const int limit_seconds = watch->second.limit_seconds;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
  // What is still to be sent goes first: the server cannot answer what it has not got.
  while (PQflush(conn) == 0 && PQisBusy(conn)) {
    const long long left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) {
      cut_silent_server(conn);
      return;
    }
    pollfd socket{PQsocket(conn), POLLIN, 0};
    const int ready = poll(&socket, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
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
// line each. libpq's own processor writes to whatever descriptor 2 is, and the run's standard error may
// be anything the scheduler left.
void show_notice(void*, const char* message) {
  if (message != nullptr) console().message_line(message);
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

}  // namespace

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
  PQsetNoticeProcessor(conn, show_notice, nullptr);
  return std::unique_ptr<Connection>(new Connection(conn));
}

bool Connection::run(const std::string& sql, Error& error) {
  read_ahead();
  ++round_trips_;
  ++process_round_trips;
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
  ++round_trips_;
  ++process_round_trips;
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
  ++round_trips_;
  ++process_round_trips;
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
  ++round_trips_;
  ++process_round_trips;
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
  ++round_trips_;
  ++process_round_trips;
  PGresult* result = sent_alone(as_conn(conn_), [&] { return PQsendQuery(as_conn(conn_), sql.c_str()); });
  return take_result(as_conn(conn_), result, rows, error);
}

bool Connection::close_cursor(const std::string& cursor, Error& error) {
  return run("CLOSE " + quoted(cursor), error);
}

bool Connection::queue(const std::string& name, const std::vector<std::optional<std::string>>& values,
                       Error& error) {
  read_ahead();
  PGconn* conn = as_conn(conn_);
  if (!send_pipelined(conn, name, values)) {
    describe(conn, nullptr, error);
    return false;
  }
  ++queued_;
  return true;
}

bool Connection::read_queued(long statements, Error& error) {
  PGconn* conn = as_conn(conn_);
  ++round_trips_;
  ++process_round_trips;
  bool ok = true;
  // Each statement answers with its result (or "aborted" after a failure before it) and a null; the
  // sync closes the lot. A broken connection answers null early, which ends the reading.
  for (long k = 0; k < statements; ++k) {
    PGresult* result = next_result(conn);
    if (result == nullptr) {
      if (ok) describe(conn, nullptr, error);
      return false;
    }
    do {
      const ExecStatusType status = PQresultStatus(result);
      if (ok && status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        describe(conn, result, error);
        ok = false;
      }
      PQclear(result);
    } while ((result = next_result(conn)) != nullptr);
  }
  for (PGresult* result = next_result(conn); result != nullptr; result = next_result(conn)) {
    const bool sync = PQresultStatus(result) == PGRES_PIPELINE_SYNC;
    PQclear(result);
    if (sync) break;
  }
  return ok;
}

bool Connection::read_pushed(Error& error) {
  if (queued_pushed_ == 0) return true;
  const long statements = queued_pushed_;
  queued_ -= statements;
  queued_pushed_ = 0;
  return read_queued(statements, error);
}

bool Connection::push_queued(Error& error) {
  PGconn* conn = as_conn(conn_);
  bool ok = read_pushed(error);
  if (queued_ == 0) return ok;
  if (PQpipelineSync(conn) != 1) {
    if (ok) describe(conn, nullptr, error);
    return false;
  }
  queued_pushed_ = queued_;
  return ok;
}

bool Connection::flush(Error& error) {
  read_ahead();
  if (queued_ == 0) return true;
  PGconn* conn = as_conn(conn_);
  bool ok = push_queued(error);
  Error later;
  if (!read_pushed(ok ? error : later)) ok = false;
  if (PQexitPipelineMode(conn) != 1 && ok) {
    describe(conn, nullptr, error);
    ok = false;
  }
  return ok;
}

bool Connection::send_ahead(const std::string& name, const std::vector<std::optional<std::string>>& values) {
  // A few dozen small answers stay far below the socket buffers, so the server never waits for us to read.
  constexpr size_t kMostAhead = 64;
  if (queued_ > 0 || ahead_.size() >= kMostAhead) return false;
  // Queries that have left are answered first: one round trip holds one group.
  if (ahead_pushed_) read_ahead();
  PGconn* conn = as_conn(conn_);
  if (!send_pipelined(conn, name, values)) {
    // Nothing went: what was ahead before is read as usual, and this query runs when it is used.
    if (!ahead_due_ && committed_due_ == 0) PQexitPipelineMode(conn);
    return false;
  }
  Ahead query;
  query.name = name;
  query.values = values;
  ahead_.push_back(std::move(query));
  ahead_due_ = true;
  return true;
}

void Connection::push_ahead() {
  if (!ahead_due_ || ahead_pushed_) return;
  // When they cannot leave now, they leave when the answers are read, which also shows the failure.
  ahead_pushed_ = PQpipelineSync(as_conn(conn_)) == 1;
}

bool Connection::send_committed(const std::string& name, const std::vector<std::optional<std::string>>& values,
                                Error& error) {
  // The server's answers must stay well within the socket buffers, or it would stop reading while the
  // program still sends.
  constexpr long kMostCommitted = 64;
  if (ahead_due_ || committed_due_ >= kMostCommitted) read_ahead();
  PGconn* conn = as_conn(conn_);
  if (!send_pipelined(conn, name, values) || PQpipelineSync(conn) != 1) {
    describe(conn, nullptr, error);
    // What went before is read as usual; a broken connection shows there too.
    if (committed_due_ == 0) PQexitPipelineMode(conn);
    return false;
  }
  ++committed_due_;
  return true;
}

void Connection::read_committed() {
  if (committed_due_ == 0) return;
  ++round_trips_;
  ++process_round_trips;
  read_committed_answers();
}

void Connection::read_committed_answers() {
  if (committed_due_ == 0) return;
  PGconn* conn = as_conn(conn_);
  // Each write answers with its result and a null, then its sync. A broken connection answers null
  // early: that is one failure, and nothing more can come.
  for (; committed_due_ > 0; --committed_due_) {
    PGresult* result = next_result(conn);
    if (result == nullptr) {
      Error broken;
      describe(conn, nullptr, broken);
      committed_failures_.push_back(broken);
      committed_due_ = 0;
      break;
    }
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      Error failure;
      describe(conn, result, failure);
      committed_failures_.push_back(failure);
    }
    PQclear(result);
    while ((result = next_result(conn)) != nullptr) PQclear(result);
    result = next_result(conn);
    if (result != nullptr) PQclear(result);  // the write's sync
  }
  if (!ahead_due_) PQexitPipelineMode(conn);
}

std::vector<Error> Connection::take_committed_failures() {
  std::vector<Error> failures;
  failures.swap(committed_failures_);
  return failures;
}

void Connection::read_ahead() {
  if (!ahead_due_ && committed_due_ == 0) return;
  ++round_trips_;
  ++process_round_trips;
  read_committed_answers();
  if (!ahead_due_) return;
  ahead_due_ = false;
  PGconn* conn = as_conn(conn_);
  Error broken;
  bool connection_ok = ahead_pushed_ || PQpipelineSync(conn) == 1;
  ahead_pushed_ = false;
  if (!connection_ok) describe(conn, nullptr, broken);
  // One answer per query in the order sent, each followed by a null; after a failure the rest of the
  // round trip answers "aborted" (not run); the sync closes the lot.
  for (Ahead& query : ahead_) {
    if (query.answered) continue;
    query.answered = true;
    PGresult* result = connection_ok ? next_result(conn) : nullptr;
    if (result == nullptr) {
      if (connection_ok) describe(conn, nullptr, broken);
      connection_ok = false;
      query.ran = true;
      query.ok = false;
      query.error = broken;
      continue;
    }
    if (PQresultStatus(result) == PGRES_PIPELINE_ABORTED) {
      PQclear(result);
    } else {
      query.ran = true;
      query.ok = take_result(conn, result, query.rows, query.error);
    }
    for (PGresult* rest = next_result(conn); rest != nullptr; rest = next_result(conn)) PQclear(rest);
  }
  if (connection_ok) {
    for (PGresult* result = next_result(conn); result != nullptr; result = next_result(conn)) {
      const bool sync = PQresultStatus(result) == PGRES_PIPELINE_SYNC;
      PQclear(result);
      if (sync) break;
    }
  }
  PQexitPipelineMode(conn);
}

bool Connection::take_ahead(const std::string& name, const std::vector<std::optional<std::string>>& values,
                            bool& ok, Rows& rows, Error& error) {
  for (auto query = ahead_.begin(); query != ahead_.end(); ++query) {
    if (query->name != name || query->values != values) continue;
    if (!query->answered) read_ahead();
    const bool ran = query->ran;
    if (ran) {
      ok = query->ok;
      rows = std::move(query->rows);
      error = std::move(query->error);
    }
    ahead_.erase(query);
    return ran;
  }
  return false;
}

void Connection::forget_ahead() {
  // Answers still due are read so that what follows them stays in step; writes sent committed before
  // them are read on the way, later ones wait for their own reading.
  if (ahead_due_) read_ahead();
  ahead_.clear();
}

void Connection::forget_ahead(const std::function<bool(const std::string& name)>& which) {
  // Only a query that is dropped needs its answer read first; the others wait for theirs.
  if (std::none_of(ahead_.begin(), ahead_.end(), [&](const Ahead& query) { return which(query.name); })) return;
  if (ahead_due_) read_ahead();
  std::erase_if(ahead_, [&](const Ahead& query) { return which(query.name); });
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
