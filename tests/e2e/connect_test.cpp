// The settings-file login as the real process: the database kind that asks for it, the connection
// error codes 0, -1 and 2 with their boxes, the driver's entry, and no password in any output.
//
// The data source "dp_lumbra_prd" of the test services names host, port and user but no password; the
// default credentials are in the password file. Opening it with its declared values alone therefore
// fails (code 2), and connect on first use then logs in. Tests that need a data source that opens
// without credentials give the program a service file of their own that holds the password.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "support/process.h"
#include "support/test_database.h"

namespace tenvo {
namespace {

using test::ProgramDatabase;
using test::RunOptions;
using test::RunResult;

constexpr char kWhen[] = "2024-03-05 08:30:00";
constexpr char kEntryKey[] = "20240305_D-ERRO_000001";
constexpr char kVersionEntry[] = "Conflito de versões: Aplicação na versão 16. Banco na versão 15";
// The start of the line a run without a settings file writes; the folder follows.
constexpr char kMissingFileWarning[] = "Quorbela: Aviso: arquivo QUORBELA.INI não encontrado na pasta /";
constexpr char kBoxStart[] = "Quorbela: Falha na conexão com o banco de dados. O codigo da conexao é ";
constexpr char kInvalidHandleBox[] = "Quorbela: Invalid connection handle. (        -1) Aborting.";
// Blanks, "#" and ";" (which the cipher passes through) must reach the server unchanged.
constexpr char kPassword[] = "Pw de teste#9;x";

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The stored form of a value, made by the credential tool as an installer would.
std::string stored_form(const std::string& plain) {
  RunOptions options;
  options.stdin_text = plain + "\n";
  const RunResult result = test::run_program(test::tenvo_cipher_path(), {}, options);
  EXPECT_EQ(result.exit_status, 0) << result.err;
  std::string out = result.out;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

struct Entry {
  std::string key;
  std::string value;
  std::string written_by;
  bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& e, std::ostream* os) {
  *os << "{" << e.key << ", " << e.value << ", " << e.written_by << "}";
}

class ConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TENVO_SKIP_WITHOUT_DATABASE();
    db_.emplace();
    role_ = "tenvo_login_" + std::to_string(getpid());
    db().exec("DROP ROLE IF EXISTS " + role_);
    db().exec("CREATE ROLE " + role_ + " LOGIN PASSWORD '" + kPassword + "'");
    db().exec("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO " + role_);
    // Which login wrote each run-log entry.
    db().exec("ALTER TABLE GRT003 ADD COLUMN written_by name NOT NULL DEFAULT current_user");
    db().exec("INSERT INTO GST017 VALUES ('ID-VERSAO', '16.3')");
  }

  void TearDown() override {
    if (!db_) return;
    db().exec("DROP OWNED BY " + role_ + "; DROP ROLE " + role_);
    db_.reset();
  }

  test::TestDatabase& db() { return *db_; }

  // A service file whose data source opens without further credentials: it holds the password.
  std::string service_with_password() const {
    return dir_.write("pg_service.conf", "[dp_lumbra_prd]\nhost=" + env("TENVO_PG_HOST") +
                                             "\nport=" + env("TENVO_PG_PORT") +
                                             "\nuser=postgres\npassword=" + env("TENVO_PG_PASSWORD") + "\n");
  }

  std::string login_settings(const std::string& user, const std::string& password) const {
    return "[QUORBELA]\r\nDBMS=PostgreSQL\r\nUSUARIO=" + stored_form(user) +
           "\r\nSENHA=" + stored_form(password) + "\r\n";
  }

  RunResult run(const std::optional<std::string>& ini, const std::string& service_file = "") {
    RunOptions options;
    options.ini = ini;
    options.fake_time = kWhen;
    options.workstation = "BALCAO-01";
    if (!service_file.empty()) options.env.emplace_back("PGSERVICEFILE", service_file);
    RunResult result = test::run_tenvo(options);
    for (const std::string& secret : {std::string(kPassword), env("TENVO_PG_PASSWORD")}) {
      EXPECT_EQ(result.out.find(secret), std::string::npos) << "a password on standard output";
      EXPECT_EQ(result.err.find(secret), std::string::npos) << "a password on standard error";
    }
    return result;
  }

  std::vector<Entry> entries() {
    std::vector<Entry> out;
    for (const auto& row : db().query("SELECT TgeCodChav, TgeValCont, written_by FROM GRT003 "
                                      "ORDER BY TgeCodChav COLLATE \"C\"")) {
      out.push_back({trim(row[0]), trim(row[1]), row[2]});
    }
    return out;
  }

  std::string role_;

 private:
  std::optional<ProgramDatabase> db_;
  test::TempDir dir_{"tenvo-connect-"};
};

TEST_F(ConnectTest, SettingsFileCredentialsCarryTheWholeRun) {
  db().exec("UPDATE GST017 SET CfgValCont = '15.0' WHERE CfgCod = 'ID-VERSAO'");
  const RunResult result = run(login_settings(role_, kPassword), service_with_password());
  EXPECT_EQ(result.exit_status, 2) << result.err;
  EXPECT_EQ(result.err.find("Quorbela:"), std::string::npos) << result.err;
  // The version was read and the entry written on the settings-file login.
  EXPECT_EQ(entries(), (std::vector<Entry>{{kEntryKey, kVersionEntry, role_}}));
}

TEST_F(ConnectTest, FailedLoginEndsWithTheFatalBoxAndNoEntry) {
  static const struct {
    const char* name;
    bool known_user;
    const char* password;  // nullptr: no USUARIO and SENHA keys at all
  } cases[] = {
      {"wrong password", true, "Pw errada#9;x"},
      {"unknown user", false, kPassword},
      {"no credentials in the settings file", true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ini = c.password == nullptr
                                ? std::string("DBMS=PostgreSQL\r\n")
                                : login_settings(c.known_user ? role_ : "tenvo_nobody", c.password);
    const RunResult result = run(ini, service_with_password());
    EXPECT_EQ(result.exit_status, 1) << result.err;
    const size_t box = result.err.find(std::string(kBoxStart) + "  -1\n");
    const size_t fatal = result.err.find(kInvalidHandleBox);
    EXPECT_NE(box, std::string::npos) << result.err;
    EXPECT_NE(fatal, std::string::npos) << result.err;
    EXPECT_LT(box, fatal) << result.err;
    EXPECT_TRUE(entries().empty());
  }
}

TEST_F(ConnectTest, DataSourceThatNeedsCredentialsGivesCodeTwo) {
  static const struct {
    const char* name;
    const char* password;
  } cases[] = {
      {"correct settings-file credentials", kPassword},
      {"wrong settings-file credentials", "Pw errada#9;x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db().exec("DELETE FROM GRT003");
    const RunResult result = run(login_settings(role_, c.password));
    EXPECT_EQ(result.exit_status, 2) << result.err;
    EXPECT_NE(result.err.find(std::string(kBoxStart) + "   2\n"), std::string::npos) << result.err;
    // The entry is the run's next statement: connect on first use, with the default credentials.
    EXPECT_EQ(
        entries(),
        (std::vector<Entry>{{kEntryKey, "Falha na conexao com banco de dados. Erro=   2", "postgres"}}));
  }
}

TEST_F(ConnectTest, DataSourceThatCannotBeOpenedAtAllEndsFatally) {
  // Without its data source the connect on first use that follows code 2 fails too.
  test::TempDir other("tenvo-connect-");
  const std::string service_file = other.write("pg_service.conf", "[another_source]\nhost=127.0.0.1\n");
  const RunResult result = run(login_settings(role_, kPassword), service_file);
  EXPECT_EQ(result.exit_status, 1) << result.err;
  const size_t box = result.err.find(std::string(kBoxStart) + "   2\n");
  const size_t fatal = result.err.find("Quorbela: Error:-10000. The text for the message is: \"");
  EXPECT_NE(box, std::string::npos) << result.err;
  EXPECT_NE(fatal, std::string::npos) << result.err;
  EXPECT_LT(box, fatal) << result.err;
  EXPECT_TRUE(entries().empty());
}

TEST_F(ConnectTest, DatabaseKindDecidesWhetherTheConnectStepRuns) {
  const std::string credentials =
      "USUARIO=" + stored_form(role_) + "\r\nSENHA=" + stored_form(kPassword) + "\r\n";
  static const struct {
    const char* name;
    std::optional<std::string> dbms_line;  // nullopt: no settings file at all
    bool connect_step;
  } cases[] = {
      {"XBASE", "DBMS=XBASE\r\n", false},
      {"XBASE with blanks around", "  DBMS =  XBASE  \r\n", false},
      {"empty kind", "DBMS=\r\n", false},
      {"no DBMS key", "", false},
      {"no settings file", std::nullopt, false},
      {"xbase in lower case", "DBMS=xbase\r\n", true},
      {"another kind", "DBMS=PostgreSQL\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db().exec("DELETE FROM GRT003");
    const std::optional<std::string> ini =
        c.dbms_line ? std::optional<std::string>(*c.dbms_line + credentials) : std::nullopt;
    // With the test services' data source a connect step ends in code 2: its box and its entry show it.
    const RunResult result = run(ini);
    if (c.connect_step) {
      EXPECT_EQ(result.exit_status, 2) << result.err;
      EXPECT_NE(result.err.find(std::string(kBoxStart) + "   2\n"), std::string::npos) << result.err;
      EXPECT_EQ(entries().size(), 1u);
    } else {
      EXPECT_EQ(result.exit_status, 0) << result.err;
      // A missing file is said once, with the folder where it was looked for; nothing else is shown.
      const std::string warning = c.dbms_line ? "" : kMissingFileWarning;
      EXPECT_EQ(result.err.substr(0, warning.size()), warning) << result.err;
      EXPECT_EQ(result.err.find("Quorbela:", warning.size()), std::string::npos) << result.err;
      if (!c.dbms_line) {
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
      }
      // Nothing but the run's summary entry.
      const std::vector<Entry> written = entries();
      ASSERT_EQ(written.size(), 1u);
      EXPECT_EQ(written[0].key, "20240305_RESUMO_0830_000001");
    }
  }
}

}  // namespace
}  // namespace tenvo
