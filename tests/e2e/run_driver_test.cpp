// The run driver as the real process: early ends and their run-log entries, exit statuses.
#include <gtest/gtest.h>

#include "common/text.h"
#include "support/process.h"
#include "support/test_database.h"

namespace tenvo {
namespace {

using test::ProgramDatabase;
using test::run_tenvo;
using test::RunOptions;

class RunDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TENVO_SKIP_WITHOUT_DATABASE();
    db_.emplace();
  }
  test::TestDatabase& db() { return *db_; }

  test::RunResult run_on(const std::string& when) {
    RunOptions options;
    options.fake_time = when;
    options.workstation = "BALCAO-01";
    return run_tenvo(options);
  }

  std::vector<std::pair<std::string, std::string>> entries() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& row : db().query("SELECT TgeCodChav, TgeValCont FROM GRT003 WHERE TgeCodTabe = 'AVISOS-AUT' "
                                      "ORDER BY TgeCodChav COLLATE \"C\"")) {
      out.emplace_back(trim(row[0]), trim(row[1]));
    }
    return out;
  }

  std::optional<ProgramDatabase> db_;
};

TEST_F(RunDriverTest, VersionConflictEndsTheRunWithItsEntry) {
  static const struct {
    const char* version_row;  // nullptr: no ID-VERSAO row
    const char* entry;
  } cases[] = {
      {"15.9", "Conflito de versões: Aplicação na versão 16. Banco na versão 15"},
      {nullptr, "Conflito de versões: Aplicação na versão 16. Banco na versão 0"},
      {"16", "Conflito de versões: Aplicação na versão 16. Banco na versão 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version_row ? c.version_row : "no row");
    db().exec("DELETE FROM GRT003; DELETE FROM GST017");
    if (c.version_row) db().exec(std::string("INSERT INTO GST017 VALUES ('ID-VERSAO', '") + c.version_row + "')");
    auto result = run_on("2024-03-05 08:30:00");
    EXPECT_EQ(result.exit_status, 2) << result.err;
    EXPECT_EQ(entries(), (std::vector<std::pair<std::string, std::string>>{{"20240305_D-ERRO_000001", c.entry}}));
  }
}

TEST_F(RunDriverTest, EqualLetterNumbersEndTheRunAndOnlyTheFirstEarlyEndOfADayIsKept) {
  db().exec("INSERT INTO GST017 VALUES ('ID-VERSAO', '16.3'), ('AVISOS-AUT', '001T001')");
  auto first = run_on("2024-03-05 08:30:00");
  EXPECT_EQ(first.exit_status, 2) << first.err;
  db().exec("UPDATE GST017 SET CfgValCont = '15.0' WHERE CfgCod = 'ID-VERSAO'");
  auto second = run_on("2024-03-05 09:00:00");
  EXPECT_EQ(second.exit_status, 2) << second.err;
  EXPECT_EQ(entries(), (std::vector<std::pair<std::string, std::string>>{
                           {"20240305_D-ERRO_000001", "Número da carta de aniversário é igual ao da carta de atraso."}}));
}

// Its one entry is its summary line, so that a quiet night shows in the run log.
TEST_F(RunDriverTest, RunWithNothingToDoEndsNormallyWithItsSummaryEntryAlone) {
  db().exec("INSERT INTO GST017 VALUES ('ID-VERSAO', '16.3')");
  auto result = run_on("2024-03-05 08:30:00");
  EXPECT_EQ(result.exit_status, 0) << result.err;
  const auto written = entries();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].first, "20240305_RESUMO_0830_000001");
  // The line but for its wall time (and the missing settings file after it).
  const auto counts = [](const std::string& line) {
    return line.substr(0, line.find(" registros apagados"));
  };
  EXPECT_EQ(counts(written[0].second), counts(result.out));
  EXPECT_NE(written[0].second.find(" registros apagados; "), std::string::npos) << written[0].second;
}

// A run that got past its checks says what it did on standard output, even when it had nothing to do;
// an early end says why on standard error instead, with the text of its entry.
TEST_F(RunDriverTest, SummaryLineOrEarlyEndText) {
  db().exec("INSERT INTO GST017 VALUES ('ID-VERSAO', '16.3')");
  auto quiet = run_on("2024-03-05 08:30:00");
  EXPECT_EQ(quiet.exit_status, 0) << quiet.err;
  EXPECT_EQ(quiet.out.rfind("Tenvo 05/03/2024 08:30 BALCAO-01: atraso não configurado; vencimento não "
                            "configurado; aniversário não configurado; 0 usuários sem e-mail; 0 registros "
                            "apagados; ",
                            0),
            0u)
      << quiet.out;
  EXPECT_EQ(quiet.out.back(), '\n');
  EXPECT_EQ(quiet.out.find('\n'), quiet.out.size() - 1) << "one line";
  // The run has no settings file, and its line ends saying so.
  EXPECT_EQ(quiet.out.substr(quiet.out.size() - 21), " s; sem QUORBELA.INI\n");

  db().exec("UPDATE GST017 SET CfgValCont = '15.0' WHERE CfgCod = 'ID-VERSAO'");
  auto early = run_on("2024-03-06 07:15:00");
  EXPECT_EQ(early.exit_status, 2) << early.err;
  EXPECT_EQ(early.out, "");
  EXPECT_NE(early.err.find(
                "Tenvo 06/03/2024 07:15: Conflito de versões: Aplicação na versão 16. Banco na versão 15\n"),
            std::string::npos)
      << early.err;
}

}  // namespace
}  // namespace tenvo
