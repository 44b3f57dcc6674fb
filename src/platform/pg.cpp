#include "platform/pg.h"

#include <libpq-fe.h>

#include <cstdlib>

namespace tenvo::pg {

namespace {

PGconn* as_conn(void* p) { return static_cast<PGconn*>(p); }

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

// Fills error from a failed result, or from the connection when there is no result.
void describe(PGconn* conn, PGresult* result, Error& error) {
  error = Error{};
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

}  // namespace

const std::optional<std::string>& Rows::value(size_t row, size_t column) const {
  static const std::optional<std::string> kNull;
  if (row >= cells_.size() || column >= cells_[row].size()) return kNull;
  return cells_[row][column];
}

Connection::~Connection() {
  if (conn_ != nullptr) PQfinish(as_conn(conn_));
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
  return std::unique_ptr<Connection>(new Connection(conn));
}

bool Connection::run(const std::string& sql, Error& error) {
  ++round_trips_;
  PGresult* result = PQexec(as_conn(conn_), sql.c_str());
  ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  if (!ok) describe(as_conn(conn_), result, error);
  PQclear(result);
  return ok;
}

bool Connection::prepare(const std::string& name, const std::string& sql, const std::vector<ParamType>& types,
                         Error& error) {
  std::vector<Oid> oids;
  for (ParamType type : types) oids.push_back(oid_of(type));
  ++round_trips_;
  PGresult* result = PQprepare(as_conn(conn_), name.c_str(), sql.c_str(), static_cast<int>(oids.size()),
                               oids.empty() ? nullptr : oids.data());
  bool ok = result != nullptr && PQresultStatus(result) == PGRES_COMMAND_OK;
  if (!ok) describe(as_conn(conn_), result, error);
  PQclear(result);
  return ok;
}

bool Connection::execute(const std::string& name, const std::vector<std::optional<std::string>>& values,
                         Rows& rows, Error& error) {
  std::vector<const char*> params;
  for (const auto& value : values) params.push_back(value ? value->c_str() : nullptr);
  ++round_trips_;
  PGresult* result = PQexecPrepared(as_conn(conn_), name.c_str(), static_cast<int>(params.size()),
                                    params.empty() ? nullptr : params.data(), nullptr, nullptr, 0);
  ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    describe(as_conn(conn_), result, error);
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

bool Connection::ok() const { return conn_ != nullptr && PQstatus(as_conn(conn_)) == CONNECTION_OK; }

std::string Connection::product() const {
  if (!ok()) return "";
  int version = PQserverVersion(as_conn(conn_));
  if (version <= 0) return "";
  return "PostgreSQL " + std::to_string(version / 10000) + "." + std::to_string(version % 10000);
}

}  // namespace tenvo::pg
