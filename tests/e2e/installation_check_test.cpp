// tenvo --check against real servers: one line per check, exit 0 when all pass and 1 otherwise, and
// nothing written or sent: no run-log entry, no work record, no mail, no file left in the print folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/fault_support.h"
#include "support/smtp_server.h"

namespace tenvo::test::faults {
namespace {

// The checks in the order they are printed.
const std::vector<std::string> kChecks = {
    "configurações (QUORBELA.INI): ",
    "banco de dados (service=dp_lumbra_prd dbname=lumbra_prd): ",
    "direito de inserir no log de execução (GRT003): ",
    "chave única de GRT003 (TgeCodTabe, TgeCodChav): ",
    "chave única de GST018 (G01TrnCod, G01CodChav): ",
    "conta SMTP (NOME-SMTP, PORTA-SMTP, CPT005): ",
    "login no servidor de e-mail",
    "pasta de impressão (IMPRESSAO): ",
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(InstallationCheckTest, OneLinePerCheckAndNothingWritten) {
  TENVO_SKIP_WITHOUT_DATABASE();
  TempDir dir("tenvo-check-");
  const std::string wrong_passfile = dir.write("wrong.pgpass", "*:*:*:*:not-the-password\n");
  ASSERT_EQ(chmod(wrong_passfile.c_str(), 0600), 0);
  const std::string print_folder = dir.path() + "/impressao";
  ASSERT_EQ(mkdir(print_folder.c_str(), 0700), 0);
  // Root may write anywhere its files are: a folder of the kernel's takes no file of anybody's.
  const std::string unwritable = dir.path() + "/somente-leitura";
  ASSERT_EQ(mkdir(unwritable.c_str(), 0500), 0);
  const std::string unwritable_folder = geteuid() == 0 ? "/proc/sys" : unwritable;
  const char kDropRunLogKey[] =
      "DO $$ DECLARE n text; BEGIN SELECT conname INTO n FROM pg_constraint WHERE conrelid = "
      "'grt003'::regclass AND contype = 'p'; EXECUTE 'ALTER TABLE GRT003 DROP CONSTRAINT ' || n; END $$";

  const struct {
    std::string name;
    std::string smtp_password;  // in CPT005; the server takes "Segredo-77"
    std::string print;          // IMPRESSAO
    std::vector<std::pair<std::string, std::string>> env;
    std::string sql;
    std::vector<size_t> failing;  // positions in kChecks
    size_t auth_sessions;         // connections to the mail server, each with one AUTH
  } cases[] = {
      {"a working set-up", "Segredo-77", print_folder, {}, "", {}, 1},
      {"a wrong database password",
       "Segredo-77",
       print_folder,
       {{"PGPASSFILE", wrong_passfile}},
       "",
       {1, 2, 3, 4, 5, 6},
       0},
      {"a wrong SMTP password", "Errado-77", print_folder, {}, "", {6}, 1},
      {"an unwritable print folder", "Segredo-77", unwritable_folder, {}, "", {7}, 1},
      {"a run log without its key", "Segredo-77", "", {}, kDropRunLogKey, {3}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramDatabase db;
    SmtpServer smtp({.auth = "biblioteca:Segredo-77"});
    db.exec(library_sql(smtp.port()) +
            "UPDATE CPT005 SET ParIndAute = 'S', ParCodUsua = 'biblioteca', "
            "ParValSenh = '" +
            c.smtp_password + "'");
    if (!c.sql.empty()) db.exec(c.sql);
    RunOptions options = run_at(kRunTime);
    if (!c.print.empty()) *options.ini += "IMPRESSAO=" + c.print + "\r\n";
    options.env.insert(options.env.end(), c.env.begin(), c.env.end());
    const RunResult result = run_tenvo(std::vector<std::string>{"--check"}, options);
    EXPECT_EQ(result.exit_status, c.failing.empty() ? 0 : 1) << result.out << result.err;

    const std::vector<std::string> lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), kChecks.size()) << result.out;
    for (size_t k = 0; k < kChecks.size(); ++k) {
      const bool fails = std::find(c.failing.begin(), c.failing.end(), k) != c.failing.end();
      EXPECT_EQ(lines[k].rfind(kChecks[k], 0), 0u) << lines[k];
      const bool failed = lines[k].find(": falhou: ") != std::string::npos;
      const bool ok = lines[k].find(": ok") != std::string::npos;
      EXPECT_EQ(failed, fails) << lines[k];
      EXPECT_NE(failed, ok) << lines[k];
    }

    // The mail server saw a log in and a QUIT, never a mail.
    const std::vector<SmtpSession> sessions = smtp.wait_for_sessions(c.auth_sessions);
    EXPECT_EQ(sessions.size(), c.auth_sessions);
    for (const SmtpSession& session : sessions) {
      size_t auths = 0;
      for (const std::string& command : session.commands) {
        auths += command.rfind("AUTH", 0) == 0;
        EXPECT_NE(command.rfind("MAIL", 0), 0u) << command;
        EXPECT_NE(command.rfind("RCPT", 0), 0u) << command;
      }
      EXPECT_EQ(auths, 1u) << testing::PrintToString(session.commands);
      // A log in that went is ended as a mail's would be.
      const bool logged_in = std::find(c.failing.begin(), c.failing.end(), 6) == c.failing.end();
      if (logged_in) {
        EXPECT_EQ(session.commands.empty() ? "" : session.commands.back(), "QUIT");
      }
    }
    EXPECT_TRUE(smtp.messages().empty());
    EXPECT_EQ(db.scalar("SELECT count(*) FROM GRT003"), "0");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM GST018"), "0");
    EXPECT_TRUE(folder_entries(print_folder).empty());
  }
}

// The check refuses to be combined with a dry run, as it never runs one.
TEST(InstallationCheckTest, NotWithADryRun) {
  TempDir dir("tenvo-check-dry-");
  const RunResult result = run_tenvo(std::vector<std::string>{"--check", "--dry-run=" + dir.path()});
  EXPECT_EQ(result.exit_status, 64) << result.err;
  EXPECT_EQ(result.err.rfind("tenvo: a opção --check não se combina com --dry-run\n", 0), 0u) << result.err;
  EXPECT_TRUE(folder_entries(dir.path()).empty());
}

}  // namespace
}  // namespace tenvo::test::faults
