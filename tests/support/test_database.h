// Databases for tests, on the throwaway PostgreSQL cluster of scripts/test-env: each TestDatabase is a
// fresh copy of the template database tenvo_template (db/schema.sql) and is dropped again at its end.
// Helpers run SQL on it directly through libpq; a failing statement throws and so ends the test.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

typedef struct pg_conn PGconn;

namespace tenvo::test {

// What query() gives for an SQL NULL; no column of the schema holds this text.
inline constexpr const char* kNull = "<NULL>";

// The cells of one result row as text, in PostgreSQL's text form (char(n) values keep their blanks).
using Row = std::vector<std::string>;
// The rows of a result, in the order the server sent them.
using Rows = std::vector<Row>;

// Thrown by the helpers below when the server rejects a statement or a connection; gtest reports its
// text (the SQL and the server's message) as the failure of the test.
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Why database tests cannot run here (TENVO_PG_PORT unset: scripts/test-env was not started), or
// nullptr when they can.
const char* database_missing_reason();

// libpq connection string for a database of the test cluster, with the superuser's credentials.
std::string test_conninfo(const std::string& dbname);

// A database of its own for one test: made from tenvo_template, dropped (forcibly) by the destructor.
// REQUIRES: database_missing_reason() == nullptr (use DatabaseTest or TENVO_SKIP_WITHOUT_DATABASE()).
class TestDatabase {
 public:
  // Creates a database with a name no other test uses.
  TestDatabase();
  // Creates the database `name` (lower-case letters, digits, "_"), dropping an existing one first.
  explicit TestDatabase(const std::string& name);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // The database's name.
  const std::string& name() const { return name_; }
  // libpq connection string for it (host, port, superuser, password, dbname).
  std::string conninfo() const { return test_conninfo(name_); }

  // Runs one or more statements and commits them (several in one string form one transaction).
  // Throws DatabaseError.
  void exec(const std::string& sql);
  // Runs a query and returns its rows as text, NULL as kNull; with several statements, the last one's
  // rows. Throws DatabaseError.
  Rows query(const std::string& sql);
  // The first cell of the first row of a query. Throws DatabaseError, also when there is no row.
  std::string scalar(const std::string& sql);

 private:
  PGconn* connection();

  std::string name_;
  PGconn* conn_ = nullptr;
};

// The database the program itself always connects to ("service=dp_lumbra_prd dbname=lumbra_prd"),
// made afresh from the template. Every test that uses it shares that one name, so at most one such test
// runs on each cluster: the test programs that use it hold a lane of their own (support/test_lane.h).
class ProgramDatabase : public TestDatabase {
 public:
  ProgramDatabase() : TestDatabase("lumbra_prd") {}
};

// Skips the current test, with the reason, when there is no test database server.
#define TENVO_SKIP_WITHOUT_DATABASE() \
  if (const char* tenvo_missing = ::tenvo::test::database_missing_reason()) GTEST_SKIP() << tenvo_missing

// Fixture: a fresh TestDatabase per test, or the test skipped when there is no server.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // The test's database. REQUIRES: not skipped.
  TestDatabase& db() { return *db_; }

 private:
  std::optional<TestDatabase> db_;
};

// Fixture for tests that run the program: lumbra_prd made afresh per test, or the test skipped when
// there is no server. Only in test programs that hold a lane (support/test_lane.h).
class ProgramDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // The program's database. REQUIRES: not skipped.
  ProgramDatabase& db() { return *db_; }

 private:
  std::optional<ProgramDatabase> db_;
};

}  // namespace tenvo::test
