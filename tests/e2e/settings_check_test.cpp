// The settings file checked before the run contacts anything: a value outside what its key accepts
// ends the run with status 64 and one line naming the key, the value and what is allowed, while the
// database (and through it the mail server) sees no connection; a misspelt key and stored credentials
// that others may read are warnings; a run without a settings file says so in its summary line.
#include <gtest/gtest.h>

#include <string>

#include "e2e/fault_support.h"
#include "support/smtp_server.h"

namespace tenvo::test::faults {
namespace {

TEST(SettingsCheckTest, ABadValueEndsTheRunBeforeAnythingIsContacted) {
  const struct {
    const char* ini;
    const char* line;
  } cases[] = {
      {"SMTP-TLS=SIM\r\n",
       "Quorbela: Valor inválido em QUORBELA.INI: SMTP-TLS=SIM (permitido: NAO, TENTAR ou EXIGIR). Execução "
       "encerrada.\n"},
      {"SMTP-SESSOES=quatro\r\n",
       "Quorbela: Valor inválido em QUORBELA.INI: SMTP-SESSOES=quatro (permitido: um número inteiro de 1 a "
       "64). Execução encerrada.\n"},
      {"BANCO-TEMPO=5min\r\n",
       "Quorbela: Valor inválido em QUORBELA.INI: BANCO-TEMPO=5min (permitido: um número inteiro de 1 a "
       "86400). Execução encerrada.\n"},
      {"SMTP-TEMPO=0\r\n",
       "Quorbela: Valor inválido em QUORBELA.INI: SMTP-TEMPO=0 (permitido: um número inteiro de 1 a 86400). "
       "Execução encerrada.\n"},
      {"DBMS=POSTGRES\r\nSMTP-DESISTIR=nunca\r\n",
       "Quorbela: Valor inválido em QUORBELA.INI: SMTP-DESISTIR=nunca (permitido: um número inteiro de 0 a "
       "1000000). Execução encerrada.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    SilentListener database;
    TempDir service("tenvo-service-");
    const std::string service_file = service.write(
        "pg_service.conf", "[dp_lumbra_prd]\nhost=127.0.0.1\nport=" + std::to_string(database.port()) + "\n");
    RunOptions options = run_at(kRunTime);
    options.ini = std::string("INSTITUICAO=Biblioteca Municipal\r\n") + c.ini;
    options.env = {{"PGSERVICEFILE", service_file}};
    options.timeout_seconds = 60;
    const RunResult result = run_tenvo(options);
    EXPECT_EQ(result.exit_status, 64) << result.err;
    EXPECT_EQ(result.err, c.line);
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(database.contacted());
  }
}

class SettingsWarningsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TENVO_SKIP_WITHOUT_DATABASE();
    db_.emplace();
    smtp_.emplace();
    db_->exec(library_sql(smtp_->port(), "005N000"));
  }
  std::optional<ProgramDatabase> db_;
  std::optional<SmtpServer> smtp_;
};

// The warnings come before the run, which goes on as it would have: the misspelt key counts for
// nothing, so the mail goes with the default security.
TEST_F(SettingsWarningsTest, WarningsLeaveTheRunGoingAndAMissingFileShowsInTheSummary) {
  RunOptions options = run_at(kRunTime);
  options.ini = "INSTITUICAO=Biblioteca Municipal\r\nSMTP-TSL=EXIGIR\r\n";
  const RunResult misspelt = run_tenvo(options);
  EXPECT_EQ(misspelt.exit_status, 0) << misspelt.err;
  EXPECT_EQ(misspelt.err,
            "Quorbela: Aviso: chave SMTP-TSL de QUORBELA.INI é desconhecida e não vale; seria SMTP-TLS?\n");
  EXPECT_EQ(misspelt.out.find("sem QUORBELA.INI"), std::string::npos) << misspelt.out;
  EXPECT_EQ(smtp_->wait_for_messages(2).size(), 2u);

  options.ini.reset();
  const RunResult missing = run_tenvo(options);
  EXPECT_EQ(missing.exit_status, 0) << missing.err;
  EXPECT_EQ(missing.err.rfind("Quorbela: Aviso: arquivo QUORBELA.INI não encontrado na pasta ", 0), 0u)
      << missing.err;
  ASSERT_FALSE(missing.out.empty());
  EXPECT_EQ(missing.out.substr(missing.out.size() - 19), "; sem QUORBELA.INI\n") << missing.out;
}

}  // namespace
}  // namespace tenvo::test::faults
