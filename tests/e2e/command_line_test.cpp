// The command line as the real process: help, version and every command line it refuses end before
// anything is read or connected; a dry run into a folder that is not empty is refused the same way.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/smtp_server.h"
#include "support/test_database.h"

namespace tenvo::test {
namespace {

// The database service the program would use points at a port where nothing listens: a program that
// tried to connect would end with the fatal database error (status 1 and its error box). The settings
// file names a login of its own, so the connect step would run first of all.
TEST(CommandLineProcess, NothingIsReadOrConnectedBeforeTheCommandLineIsAccepted) {
  TempDir dir("tenvo-command-line-");
  const std::string service =
      dir.write("pg_service.conf", "[dp_lumbra_prd]\nhost=127.0.0.1\nport=" + std::to_string(closed_port()) +
                                       "\nuser=tenvo\nconnect_timeout=5\n");
  const std::string full = dir.path() + "/cheia";
  dir.write("cheia", "");
  const std::string not_empty = dir.path() + "/ocupada";
  std::filesystem::create_directory(not_empty);
  dir.write("ocupada/x.eml", "");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;  // the start of standard output
    std::string err;  // the start of standard error
  } cases[] = {
      {{"--help"}, 0, "Uso: tenvo [--dry-run=PASTA", ""},
      {{"--version"}, 0, "tenvo 1.", ""},
      {{"--bogus"}, 64, "", "tenvo: opção desconhecida: --bogus\nUso: tenvo"},
      {{"hoje"}, 64, "", "tenvo: argumento inesperado: hoje\nUso: tenvo"},
      {{"--date=2024-03-07"}, 64, "", "tenvo: a opção --date só é aceita com --dry-run\nUso: tenvo"},
      {{"--dry-run=" + not_empty}, 64, "", "tenvo: a pasta " + not_empty + " não está vazia"},
      {{"--dry-run=" + full}, 64, "", "tenvo: " + full + " não é uma pasta"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    RunOptions options;
    options.env = {{"PGSERVICEFILE", service}};
    options.ini = "DBMS=POSTGRES\r\n";
    options.timeout_seconds = 60;
    const RunResult result = run_tenvo(c.args, options);
    EXPECT_EQ(result.exit_status, c.status) << result.err;
    EXPECT_EQ(result.out.rfind(c.out, 0), 0u) << result.out;
    EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
    EXPECT_EQ(result.err.find("Quorbela"), std::string::npos) << result.err;
  }
  EXPECT_EQ(std::filesystem::directory_iterator(not_empty)->path().filename(), "x.eml");

  // The same settings without a command line do reach for the database.
  RunOptions options;
  options.env = {{"PGSERVICEFILE", service}};
  options.ini = "DBMS=POSTGRES\r\n";
  const RunResult live = run_tenvo(options);
  EXPECT_NE(live.exit_status, 0);
  EXPECT_NE(live.err.find("Quorbela"), std::string::npos) << live.err;
}

}  // namespace
}  // namespace tenvo::test
