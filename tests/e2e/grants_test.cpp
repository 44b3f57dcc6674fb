// The program as a role that holds only the privileges of db/grants.sql: a whole run works with them,
// and without the right to add run-log entries the run ends at the first entry, before the next mail.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "e2e/fault_support.h"
#include "support/smtp_server.h"

namespace tenvo::test::faults {
namespace {

// Roles belong to the whole cluster, so they are made and dropped from the maintenance database.
void on_cluster(const std::string& sql) {
  PGconn* conn = PQconnectdb(test_conninfo("postgres").c_str());
  PGresult* result = PQexec(conn, sql.c_str());
  const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
  const std::string error = PQerrorMessage(conn);
  PQclear(result);
  PQfinish(conn);
  if (!ok) throw DatabaseError(sql + "\n" + error);
}

class GrantsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TENVO_SKIP_WITHOUT_DATABASE();
    db_.emplace();
    on_cluster("CREATE ROLE " + role_ + " LOGIN PASSWORD '" + password_ + "'");
    role_made_ = true;
  }

  void TearDown() override {
    if (!role_made_) return;
    // The role's privileges go first: a role that holds any cannot be dropped.
    db_->exec("DROP OWNED BY " + role_);
    on_cluster("DROP ROLE " + role_);
  }

  // Applies db/grants.sql for the role with psql, as an administrator would.
  void apply_grants() {
    const std::string psql = std::string(std::getenv("TENVO_PG_BIN")) + "/psql";
    const RunResult result =
        run_program(psql, {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-v", "role=" + role_, "-d", db_->conninfo(),
                           "-f", std::string(TENVO_SOURCE_DIR) + "/db/grants.sql"});
    ASSERT_EQ(result.exit_status, 0) << result.err;
  }

  // The run of the fault library, logged in as the role through a service file and password file of its
  // own.
  RunResult run_as_role() {
    const std::string host = std::getenv("TENVO_PG_HOST");
    const std::string port = std::getenv("TENVO_PG_PORT");
    TempDir credentials("tenvo-grants-");
    const std::string service = credentials.write(
        "pg_service.conf", "[dp_lumbra_prd]\nhost=" + host + "\nport=" + port + "\nuser=" + role_ + "\n");
    const std::string passfile =
        credentials.write("pgpass", host + ":" + port + ":*:" + role_ + ":" + password_ + "\n");
    chmod(passfile.c_str(), 0600);
    RunOptions options;
    options.fake_time = kRunTime;
    options.workstation = "BALCAO-01";
    options.ini = "INSTITUICAO=Biblioteca Municipal\r\n";
    options.env = {{"PGSERVICEFILE", service}, {"PGPASSFILE", passfile}};
    options.timeout_seconds = 120;
    return run_tenvo(options);
  }

  std::optional<ProgramDatabase> db_;
  const std::string role_ = "tenvo_grants_" + std::to_string(getpid());
  const std::string password_ = "grants-test-password";
  bool role_made_ = false;
};

TEST_F(GrantsTest, RunWithTheGrantedPrivilegesOnlySendsAndLogsEverything) {
  SmtpServer smtp;
  db_->exec(library_sql(smtp.port()) +
            "INSERT INTO GRT003 VALUES ('AVISOS-AUT', '20231201_M-ATRA_0830_000001', 'purged');"
            "INSERT INTO GST018 VALUES ('BALCAO-01', 'left by the run before', ' ');");
  apply_grants();
  EXPECT_EQ(db_->scalar("SELECT rolsuper OR rolcreatedb OR rolbypassrls FROM pg_roles WHERE rolname = '" +
                        role_ + "'"),
            "f");

  const RunResult result = run_as_role();
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(smtp.messages().size(), 4u);
  EXPECT_EQ(run_log(*db_), library_sent_entries());
  EXPECT_EQ(work_records(*db_), (Rows{{"BALCAO-01", work_key("000300", 347, 3)}}));
}

TEST_F(GrantsTest, WithoutTheInsertRightOnTheRunLogTheRunEndsBeforeAnyMail) {
  SmtpServer smtp;
  db_->exec(library_sql(smtp.port()));
  apply_grants();
  db_->exec("REVOKE INSERT ON GRT003 FROM " + role_);

  const RunResult result = run_as_role();
  EXPECT_EQ(result.exit_status, 1) << result.err;
  EXPECT_EQ(result.err.rfind("Quorbela: Error:-10000. The text for the message is: \"", 0), 0u) << result.err;
  EXPECT_NE(result.err.find("SQLState:42501"), std::string::npos) << result.err;
  // The run log's insert is tried before the first letter: no letter goes that could not be logged.
  EXPECT_TRUE(smtp.messages().empty());
  EXPECT_TRUE(run_log(*db_).empty());
}

}  // namespace
}  // namespace tenvo::test::faults
