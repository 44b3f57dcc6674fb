// The dry-run folder as an administrator meets it: the folder and every file in it are the account's
// alone (the letters hold the borrowers' names, addresses and loans), and a dry run that fails leaves
// the folder as it found it, so the same command can be given again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/fault_support.h"
#include "support/smtp_server.h"

namespace tenvo::test::faults {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// A borrower without an address with an overdue loan: his letter goes into the print file.
const char kPrintedBorrower[] =
    "INSERT INTO EMT011 (UsbCod, UsbNom, UsbEndElet, UsbIndAtiv, UsbDatNasc) VALUES"
    "  ('000500', 'Elias Melo', '', 'S', '1970-05-05');"
    "INSERT INTO EMT012 (EptNroSequ, UsbCod) VALUES (4, '000500');"
    "INSERT INTO ABT019 (EptNroSequ, EpiNroTomb, DocNro, UndCod, EpiIndDevo, EpiDatDevP, EpiTipPraz) "
    "VALUES (4, 348, 11, 1, 'N', '2024-03-01 10:00:00', 'D');";

TEST(DryRunFolderTest, FolderAndFilesAreTheAccountsAlone) {
  TENVO_SKIP_WITHOUT_DATABASE();
  ProgramDatabase db;
  SmtpServer smtp;
  db.exec(library_sql(smtp.port()) + kPrintedBorrower);
  TempDir dir("tenvo-dry-mode-");
  TempDir print("tenvo-dry-print-");
  // A folder made by the run with its parents, and an empty one that was there, open to everybody.
  const std::string made = dir.path() + "/nova/saida";
  const std::string found = dir.path() + "/existente";
  ASSERT_EQ(mkdir(found.c_str(), 0755), 0);
  for (const std::string& folder : {made, found}) {
    SCOPED_TRACE(folder);
    db.exec("DELETE FROM GST018");
    RunOptions options = run_at("");
    *options.ini += "IMPRESSAO=" + print.path() + "\r\n";
    const RunResult result = run_tenvo({"--dry-run=" + folder, "--date=2024-03-07T08:30"}, options);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(mode_of(folder), 0700u);
    std::vector<std::string> names = folder_entries(folder);
    EXPECT_GE(names.size(), 6u);  // run-log.tsv, envelope.tsv, four messages and the print file
    bool printed = false;
    for (const std::string& name : names) {
      printed = printed || name.find(".pdf") != std::string::npos;
      EXPECT_EQ(mode_of(folder + "/" + name), 0600u) << name;
    }
    EXPECT_TRUE(printed) << testing::PrintToString(names);
  }
  EXPECT_EQ(mode_of(dir.path() + "/nova"), 0700u);
  EXPECT_TRUE(folder_entries(print.path()).empty());
  EXPECT_TRUE(smtp.messages().empty());
}

// Dry runs that end before their end: a refused setting (64), an early end after the run-log entry
// (2) and a database that cannot be reached (1). Each leaves the folder as it was, made or found, and
// the same command ends the same way again rather than on a folder no longer empty.
TEST(DryRunFolderTest, AFailedDryRunLeavesTheFolderAsItFoundIt) {
  TENVO_SKIP_WITHOUT_DATABASE();
  ProgramDatabase db;
  SmtpServer smtp;
  db.exec(library_sql(smtp.port()));
  TempDir services("tenvo-dry-services-");
  const std::string unreachable =
      services.write("pg_service.conf", "[dp_lumbra_prd]\nhost=/nonexistent-tenvo-socket-folder\n");
  const struct {
    std::string name;
    std::string ini;
    std::string sql;  // run before, undone after
    std::string undo;
    std::vector<std::pair<std::string, std::string>> env;
    int status;
  } cases[] = {
      {"a refused setting", "SMTP-TLS=SIM\r\n", "", "", {}, 64},
      {"wrong schema version",
       "",
       "UPDATE GST017 SET CfgValCont = '15.2' WHERE CfgCod = 'ID-VERSAO'",
       "UPDATE GST017 SET CfgValCont = '16.3' WHERE CfgCod = 'ID-VERSAO'",
       {},
       2},
      {"database unreachable", "", "", "", {{"PGSERVICEFILE", unreachable}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.sql.empty()) db.exec(c.sql);
    TempDir dir("tenvo-dry-failed-");
    const std::string made = dir.path() + "/nova/saida";
    const std::string found = dir.path() + "/existente";
    ASSERT_EQ(mkdir(found.c_str(), 0750), 0);
    for (const std::string& folder : {made, found}) {
      SCOPED_TRACE(folder);
      RunOptions options = run_at("");
      *options.ini += c.ini;
      options.env.insert(options.env.end(), c.env.begin(), c.env.end());
      const std::vector<std::string> args = {"--dry-run=" + folder, "--date=2024-03-07T08:30"};
      for (int time = 1; time <= 2; ++time) {
        const RunResult result = run_tenvo(args, options);
        EXPECT_EQ(result.exit_status, c.status) << "run " << time << "\n" << result.err;
        EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"existente"})) << "run " << time;
        EXPECT_TRUE(folder_entries(found).empty());
        EXPECT_EQ(mode_of(found), 0750u);
      }
    }
    if (!c.undo.empty()) db.exec(c.undo);
  }
  EXPECT_EQ(db.scalar("SELECT count(*) FROM GRT003"), "0");
  EXPECT_TRUE(smtp.messages().empty());
}

// Running as root is allowed, with a warning that names the account to use; another account gets none.
TEST(DryRunFolderTest, RootIsWarnedToUseTheServiceAccount) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as root and as another account";
  TempDir dir("tenvo-dry-root-");
  // A folder nobody can make: the run ends at once, before it reads or contacts anything.
  const std::string folder = "/proc/tenvo-no-such-folder/saida";
  const RunResult root = run_tenvo(std::vector<std::string>{"--dry-run=" + folder});
  EXPECT_EQ(root.exit_status, 64) << root.err;
  EXPECT_NE(root.root_warning.find("executado como root"), std::string::npos) << root.root_warning;
  EXPECT_NE(root.root_warning.find("usuário tenvo"), std::string::npos) << root.root_warning;
  const RunResult other = run_program("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                                           tenvo_path(), "--dry-run=" + folder});
  EXPECT_EQ(other.exit_status, 64) << other.err;
  EXPECT_EQ(other.root_warning, "");
  EXPECT_NE(other.err.find("tenvo: não foi possível criar a pasta"), std::string::npos) << other.err;
}

}  // namespace
}  // namespace tenvo::test::faults
