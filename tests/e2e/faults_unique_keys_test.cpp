// The run log and the work table rely on their primary keys: an entry or a work record that meets an
// existing key yields to it. A database whose table lacks that key ends the run with the fatal box
// before any letter leaves: the work records are written before the letters, and the run log's key is
// tried before the first of them.
#include <gtest/gtest.h>

#include <string>

#include "e2e/fault_support.h"
#include "support/smtp_server.h"

namespace tenvo::test::faults {
namespace {

TEST(MissingUniqueKeyTest, RunEndsFatallyAtTheFirstInsertOfTheTable) {
  TENVO_SKIP_WITHOUT_DATABASE();
  for (const std::string table : {"GST018", "GRT003"}) {
    SCOPED_TRACE(table);
    ProgramDatabase db;
    SmtpServer smtp;
    db.exec(library_sql(smtp.port()));
    db.exec("ALTER TABLE " + table + " DROP CONSTRAINT " + table + "_pkey");

    RunOptions options;
    options.fake_time = kRunTime;
    options.workstation = "BALCAO-01";
    options.timeout_seconds = 120;
    const RunResult result = run_tenvo(options);

    EXPECT_EQ(result.exit_status, 1) << result.err;
    EXPECT_NE(result.err.find("Quorbela: Error:-10000. The text for the message is: \"there is no unique or "
                              "exclusion constraint matching the ON CONFLICT specification SQLState:42P10\" "
                              "Aborting."),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(smtp.messages().empty());
    EXPECT_TRUE(run_log(db).empty());
  }
}

}  // namespace
}  // namespace tenvo::test::faults
