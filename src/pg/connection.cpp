/*
 * Turns each synchronous call into one libpq send and the reading of its results to the end, both
 * in sent_alone; Link::take_result then copies the result kept into rows, or fills the error, and
 * releases it. Parameters travel as pointers into the caller's Values, so they are good only while
 * those stand unchanged. Answers due in the pipeline are read first. Writes still queued keep the
 * connection in pipeline mode, where these calls fail, so read_queued must come before them.
 */
#include "pg/connection.h"

#include <libpq-fe.h>

namespace tenvo::pg {

namespace {

// Server OIDs of the parameter types (pg_type.oid; stable across versions).
Oid oid_of(ParamType type) {
  switch (type) {
    case ParamType::SmallInt:
      return 21;  // int2
    case ParamType::Integer:
      return 23;  // int4
    case ParamType::FixedText:
      return 1042;  // bpchar: trailing blanks never count
    case ParamType::FixedTextList:
      return 1014;  // bpchar[]
    case ParamType::Date:
      return 1082;  // date
    case ParamType::Timestamp:
      return 1114;  // timestamp without time zone
  }
  // Reached by a type without a case above; for libpq, OID 0 leaves the server to infer the
  // parameter's type.
  return 0;
}

std::vector<Oid> oids_of(const std::vector<ParamType>& types) {
  std::vector<Oid> oids;
  for (ParamType type : types) oids.push_back(oid_of(type));
  return oids;
}

std::vector<const char*> param_pointers(const Values& values) {
  std::vector<const char*> params;
  // A null pointer is SQL NULL, while an empty string stays a value of its own.
  for (const auto& value : values) params.push_back(value ? value->c_str() : nullptr);
  return params;
}

// A cursor name as an identifier: the names are the program's own, quoted all the same.
std::string quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    // An inner quote is doubled, so a"b becomes "a""b" and cannot end the identifier early.
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

std::unique_ptr<Connection> Connection::open(const std::vector<std::pair<std::string, std::string>>& keywords,
                                             bool expand_dbname, EventLoop& loop, NoticeSink notices,
                                             Error& error) {
  auto link = Link::open(keywords, expand_dbname, loop, std::move(notices), error);
  if (!link) return nullptr;
  return std::unique_ptr<Connection>(new Connection(std::move(link)));
}

// Outside pipeline mode only: there its answer would wait behind a sync that is not coming, and the
// synchronous calls refuse there too. The answer is awaited for at most the answer limit.
template <class Send>
PGresult* Connection::sent_alone(Send send) {
  // Must come before the mode check: once nothing awaits an answer, this reading also leaves
  // pipeline mode.
  pipeline_.read_due();
  link_->count_round_trip();
  PGconn* conn = link_->handle();
  // In pipeline mode the send is never tried; the null result makes take_result describe the
  // connection instead.
  if (PQpipelineStatus(conn) != PQ_PIPELINE_OFF || send(conn) != 1) return nullptr;
  PGresult* kept = nullptr;
  // Read until null even after a failure, because libpq takes no new command while results remain.
  for (PGresult* result = link_->next_result(); result != nullptr; result = link_->next_result()) {
    const ExecStatusType kept_status = kept ? PQresultStatus(kept) : PGRES_COMMAND_OK;
    // With nothing kept yet the status counts as good, so the first result is always taken. For
    // answers good, good, failed, the third replaces the second and is returned.
    if (kept_status != PGRES_COMMAND_OK && kept_status != PGRES_TUPLES_OK) {
      PQclear(result);  // the first failure is the one that counts
      continue;
    }
    PQclear(kept);
    kept = result;
  }
  return kept;
}

bool Connection::run(const std::string& sql, Error& error) {
  PGresult* result = sent_alone([&](PGconn* conn) { return PQsendQuery(conn, sql.c_str()); });
  Rows none;
  return link_->take_result(result, none, error);
}

bool Connection::prepare(const std::string& name, const std::string& sql, const std::vector<ParamType>& types,
                         Error& error) {
  const std::vector<Oid> oids = oids_of(types);
  PGresult* result = sent_alone([&](PGconn* conn) {
    // A parameter count of 0 leaves all the types to the server.
    return PQsendPrepare(conn, name.c_str(), sql.c_str(), static_cast<int>(oids.size()),
                         oids.empty() ? nullptr : oids.data());
  });
  Rows none;
  return link_->take_result(result, none, error);
}

bool Connection::execute(const std::string& name, const Values& values, Rows& rows, Error& error) {
  const std::vector<const char*> params = param_pointers(values);
  PGresult* result = sent_alone([&](PGconn* conn) {
    // The null lengths and formats mean that parameters are null-terminated text; the final 0 asks
    // for text results.
    return PQsendQueryPrepared(conn, name.c_str(), static_cast<int>(params.size()),
                               params.empty() ? nullptr : params.data(), nullptr, nullptr, 0);
  });
  return link_->take_result(result, rows, error);
}

bool Connection::declare_cursor(const std::string& cursor, const std::string& sql,
                                const std::vector<ParamType>& types, const Values& values, Error& error) {
  const std::vector<Oid> oids = oids_of(types);
  const std::vector<const char*> params = param_pointers(values);
  // WITH HOLD also lets the cursor be declared outside a transaction block. The name is quoted
  // into the text because an identifier cannot be a parameter.
  const std::string declare = "DECLARE " + quoted(cursor) + " NO SCROLL CURSOR WITH HOLD FOR " + sql;
  PGresult* result = sent_alone([&](PGconn* conn) {
    // The count comes from values, and libpq reads that many OIDs, so types must be empty or at
    // least as long as values.
    return PQsendQueryParams(conn, declare.c_str(), static_cast<int>(params.size()),
                             oids.empty() ? nullptr : oids.data(), params.empty() ? nullptr : params.data(),
                             nullptr, nullptr, 0);
  });
  Rows none;
  return link_->take_result(result, none, error);
}

bool Connection::fetch(const std::string& cursor, int count, Rows& rows, Error& error) {
  // Past the last row this still succeeds, with no rows, which is how a caller sees the end.
  const std::string sql = "FETCH FORWARD " + std::to_string(count) + " FROM " + quoted(cursor);
  PGresult* result = sent_alone([&](PGconn* conn) { return PQsendQuery(conn, sql.c_str()); });
  return link_->take_result(result, rows, error);
}

bool Connection::close_cursor(const std::string& cursor, Error& error) {
  // Quoted as in the declaration, since an unquoted name would be folded to lower case and could
  // miss the cursor.
  return run("CLOSE " + quoted(cursor), error);
}

int Connection::socket() const {
  return PQsocket(link_->handle());
}

std::string Connection::server_encoding() const {
  const char* encoding = PQparameterStatus(link_->handle(), "server_encoding");
  return encoding != nullptr ? encoding : "";
}

}  // namespace tenvo::pg
