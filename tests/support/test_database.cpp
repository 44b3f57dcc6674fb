/*
 * Creates a PostgreSQL database from a template for a test, runs SQL on it through libpq and drops
 * it afterwards. Creating and dropping go over short-lived connections to the "postgres" database,
 * while a test's own statements share one connection that is opened at first use. Failed
 * connections and statements surface as DatabaseError, which the destructor turns into a recorded
 * test failure. The fixtures check for a server before they construct a database.
 */
#include "support/test_database.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <random>

namespace tenvo::test {
namespace {

// A variable that is set but empty counts as unset and gives the fallback.
std::string env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// Quotes a value for a libpq connection string.
std::string conninfo_value(const std::string& value) {
  // The quotes let an empty value through as ''; inside them a quote or backslash needs a
  // backslash, so a'b becomes 'a\'b'.
  std::string quoted = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

// The process id separates programs running at once, the counter separates databases within one
// program, and the salt guards against a reused process id meeting a leftover database.
std::string unique_name() {
  static std::atomic<int> counter{0};
  static const unsigned salt = std::random_device{}();
  return "tenvo_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
         std::to_string(salt % 100000);
}

// Names go into SQL unquoted, so only characters that PostgreSQL neither folds nor splits on pass;
// beyond 63 bytes it would truncate the name.
bool plain_identifier(const std::string& name) {
  if (name.empty() || name.size() > 63) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;

Connection connect(const std::string& dbname) {
  // Owned before the status check, because libpq requires PQfinish even for a failed connection.
  Connection conn(PQconnectdb(test_conninfo(dbname).c_str()), &PQfinish);
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    throw DatabaseError("cannot connect to test database " + dbname + ": " + PQerrorMessage(conn.get()));
  }
  // Notices ("does not exist, skipping") would only clutter the test output.
  PQsetNoticeProcessor(conn.get(), [](void*, const char*) {}, nullptr);
  return conn;
}

// Runs sql and returns the last result; throws with the server's message when it failed.
std::unique_ptr<PGresult, decltype(&PQclear)> run(PGconn* conn, const std::string& sql) {
  std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(conn, sql.c_str()), &PQclear);
  // PQexec can return null, for instance when out of memory; the error text then comes from the
  // connection.
  ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    throw DatabaseError("SQL failed: " + sql + "\n" +
                        (result ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn)));
  }
  return result;
}

// Statements on the cluster itself (CREATE/DROP DATABASE), from the maintenance database; one at a
// time, since these refuse to run in a transaction block.
void admin(std::initializer_list<std::string> statements) {
  Connection conn = connect("postgres");
  for (const std::string& sql : statements) run(conn.get(), sql);
}

}  // namespace

const char* database_missing_reason() {
  const char* port = std::getenv("TENVO_PG_PORT");
  if (port && *port) return nullptr;
  return "TENVO_PG_PORT is not set: no test PostgreSQL is running (scripts/test starts one; by hand: "
         "eval \"$(scripts/test-env start)\")";
}

std::string test_conninfo(const std::string& dbname) {
  return "host=" + conninfo_value(env_or("TENVO_PG_HOST", "127.0.0.1")) +
         " port=" + conninfo_value(env_or("TENVO_PG_PORT", "5432")) +
         " user=" + conninfo_value(env_or("TENVO_PG_USER", "postgres")) +
         " password=" + conninfo_value(env_or("TENVO_PG_PASSWORD", "")) +
         " dbname=" + conninfo_value(dbname) + " connect_timeout=30";
}

TestDatabase::TestDatabase() : TestDatabase(unique_name()) {}

TestDatabase::TestDatabase(const std::string& name) : name_(name) {
  // Must precede admin(), which receives the name pasted into its statements.
  if (!plain_identifier(name_)) throw DatabaseError("unusable test database name: " + name_);
  admin({"DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)",
         "CREATE DATABASE " + name_ + " TEMPLATE tenvo_template"});
}

TestDatabase::~TestDatabase() {
  if (conn_) PQfinish(conn_);
  try {
    // FORCE: a program under test may still hold a connection when a test ends early.
    admin({"DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)"});
  } catch (const DatabaseError& e) {
    // An exception leaving a destructor would end the whole test program.
    ADD_FAILURE() << e.what();
  }
}

PGconn* TestDatabase::connection() {
  if (conn_ && PQstatus(conn_) != CONNECTION_OK) {
    PQfinish(conn_);
    // Cleared before reconnecting: if connect() throws, the destructor must not finish the old
    // connection again.
    conn_ = nullptr;
  }
  if (!conn_) {
    // Ownership passes to conn_, which the destructor finishes.
    conn_ = connect(name_).release();
  }
  return conn_;
}

void TestDatabase::exec(const std::string& sql) {
  run(connection(), sql);
}

Rows TestDatabase::query(const std::string& sql) {
  auto result = run(connection(), sql);
  Rows rows;
  int columns = PQnfields(result.get());
  for (int r = 0; r < PQntuples(result.get()); ++r) {
    Row row;
    for (int c = 0; c < columns; ++c) {
      // PQgetvalue gives an empty string for NULL too, so PQgetisnull has to tell them apart.
      row.push_back(PQgetisnull(result.get(), r, c) ? kNull : PQgetvalue(result.get(), r, c));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string TestDatabase::scalar(const std::string& sql) {
  Rows rows = query(sql);
  // A NULL cell passes this check and is returned as kNull.
  if (rows.empty() || rows[0].empty()) throw DatabaseError("query returned no value: " + sql);
  return rows[0][0];
}

void DatabaseTest::SetUp() {
  // GTEST_SKIP returns from the enclosing function, so this has to stand in SetUp itself, ahead of
  // emplace().
  TENVO_SKIP_WITHOUT_DATABASE();
  db_.emplace();
}

void ProgramDatabaseTest::SetUp() {
  TENVO_SKIP_WITHOUT_DATABASE();
  db_.emplace();
}

}  // namespace tenvo::test
