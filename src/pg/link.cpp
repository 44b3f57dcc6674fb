/*
 * Owns the libpq handle from connecting to PQfinish and carries each answer from the socket to the
 * caller. next_result first lets await_answer poll through the event loop, then asks libpq for the
 * result; take_result copies its cells or has describe fill the error, and frees it either way.
 * When the answer limit passes, the socket is shut and silent_ stays set, so describe names that
 * cause for every later failure. Sending in pipeline mode only queues a statement: the sync and
 * the reading are the caller's.
 */
#include "pg/link.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "platform/event_loop.h"

namespace tenvo::pg {

namespace {

// Cuts only the tail, where libpq ends its messages with a newline; line breaks inside a message
// stay.
std::string trim_newlines(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

Link::~Link() {
  if (conn_ != nullptr) PQfinish(conn_);
}

std::unique_ptr<Link> Link::open(const std::vector<std::pair<std::string, std::string>>& keywords,
                                 bool expand_dbname, EventLoop& loop, NoticeSink notices, Error& error) {
  std::vector<const char*> keys;
  std::vector<const char*> values;
  for (const auto& [key, value] : keywords) {
    keys.push_back(key.c_str());
    values.push_back(value.c_str());
  }
  // libpq finds the end of both arrays by a null entry, so each needs one at the same place.
  keys.push_back(nullptr);
  values.push_back(nullptr);
  PGconn* conn = PQconnectdbParams(keys.data(), values.data(), expand_dbname ? 1 : 0);
  if (conn == nullptr) {
    error = Error{"out of memory while connecting", "08001"};
    return nullptr;
  }
  // A failed attempt still returns a handle: its message must be copied before PQfinish frees it.
  if (PQstatus(conn) != CONNECTION_OK) {
    error = Error{trim_newlines(PQerrorMessage(conn)), "08001"};
    PQfinish(conn);
    return nullptr;
  }
  std::unique_ptr<Link> link(new Link(conn, loop, std::move(notices)));
  // libpq keeps this raw address. It stays good because the Link lives on the heap and cannot be
  // copied, whoever holds the pointer.
  PQsetNoticeReceiver(conn, show_notice, link.get());
  return link;
}

// libpq's own processor writes to whatever descriptor 2 is, and the run's standard error may be
// anything the scheduler left: the notices go to the sink instead.
void Link::show_notice(void* link, const PGresult* notice) {
  const auto* self = static_cast<const Link*>(link);
  const char* message = PQresultErrorMessage(notice);
  if (message == nullptr || *message == '\0' || !self->notices_) return;
  const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
  // The nonlocalized field reads WARNING whatever language the server writes its messages in.
  self->notices_(message, severity == nullptr || std::string_view(severity) == "WARNING");
}

void Link::describe(PGresult* result, Error& error) const {
  error = Error{};
  // Checked first, because libpq would only report the closed connection that the cut itself
  // caused.
  if (silent_) {
    error.message = "the database server stopped answering: no answer within " +
                    std::to_string(limit_seconds_) + " seconds (BANCO-TEMPO)";
    error.state = "08006";
    return;
  }
  if (result != nullptr) {
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    error.message = primary ? primary : trim_newlines(PQresultErrorMessage(result));
    error.state = state ? state : "";
  }
  if (error.message.empty()) error.message = trim_newlines(PQerrorMessage(conn_));
  // Errors raised by libpq itself carry no SQLSTATE, so a lost connection is given one here.
  if (error.state.empty() && PQstatus(conn_) != CONNECTION_OK) error.state = "08006";
  if (error.message.empty()) error.message = "unknown database client error";
}

bool Link::take_result(PGresult* result, Rows& rows, Error& error) const {
  // No result counts as a failure, so a refused send and a broken connection end in describe too.
  ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    describe(result, error);
    PQclear(result);
    return false;
  }
  std::vector<Values> cells;
  int row_count = PQntuples(result);
  int column_count = PQnfields(result);
  cells.reserve(row_count);
  for (int r = 0; r < row_count; ++r) {
    Values row;
    row.reserve(column_count);
    for (int c = 0; c < column_count; ++c) {
      // PQgetvalue gives an empty string for NULL as well, so only this test tells the two apart.
      if (PQgetisnull(result, r, c)) {
        row.emplace_back(std::nullopt);
      } else {
        row.emplace_back(std::string(PQgetvalue(result, r, c), PQgetlength(result, r, c)));
      }
    }
    cells.push_back(std::move(row));
  }
  const char* tuples = PQcmdTuples(result);
  // An UPDATE of three rows reports 3; a command without a count, such as BEGIN, reports an empty
  // text and gives -1. It is parsed before PQclear, which frees the text.
  long affected = (tuples != nullptr && *tuples != '\0') ? std::strtol(tuples, nullptr, 10) : -1;
  PQclear(result);
  rows = Rows(std::move(cells), affected);
  return true;
}

void Link::cut_silent_server() {
  silent_ = true;
  // Shut but not closed: the descriptor still belongs to libpq, which closes it in PQfinish.
  shutdown(PQsocket(conn_), SHUT_RDWR);
  PQconsumeInput(conn_);
}

void Link::await_answer() {
  if (PQstatus(conn_) != CONNECTION_OK) return;
  // The deadline is set once per awaited result, so data arriving in pieces does not extend it.
  // The steady clock keeps it clear of changes to the system time.
  const auto deadline = limit_seconds_ > 0
                            ? std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds_)
                            : std::chrono::steady_clock::time_point::max();
  // What is still to be sent goes first: the server cannot answer what it has not got.
  while (PQflush(conn_) == 0 && PQisBusy(conn_)) {
    int timeout_ms = -1;
    if (limit_seconds_ > 0) {
      const long long left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
              .count();
      if (left <= 0) {
        cut_silent_server();
        return;
      }
      // A limit of 3,000,000 seconds is 3,000,000,000 ms, more than an int holds; the wait is
      // capped and the loop goes round for the rest.
      timeout_ms = static_cast<int>(std::min<long long>(left, INT_MAX));
    }
    // A return of 0 goes round again, where the deadline is checked afresh.
    const int ready = loop_.wait_once(PQsocket(conn_), POLLIN, timeout_ms);
    if (ready < 0) return;
    // A broken connection is left to PQgetResult, which reports it.
    if (ready > 0 && PQconsumeInput(conn_) == 0) return;
  }
}

PGresult* Link::next_result() {
  await_answer();
  return PQgetResult(conn_);
}

bool Link::send_pipelined(const std::string& name, const Values& values) {
  // Pipeline mode is entered once and stays on after this call; Pipeline leaves it when no answer
  // is awaited.
  if (PQpipelineStatus(conn_) == PQ_PIPELINE_OFF && PQenterPipelineMode(conn_) != 1) return false;
  std::vector<const char*> params;
  for (const auto& value : values) params.push_back(value ? value->c_str() : nullptr);
  // libpq copies the parameters into its own buffer, so values may go once this returns.
  return PQsendQueryPrepared(conn_, name.c_str(), static_cast<int>(params.size()),
                             params.empty() ? nullptr : params.data(), nullptr, nullptr, 0) == 1;
}

}  // namespace tenvo::pg
