#include "runlog/log_store.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "data/statement.h"
#include "support/db_test.h"

namespace tenvo {
namespace {

class LogStoreTest : public test::DbTest {
 protected:
  std::string stored(const std::string& key) {
    auto rows = db().query("SELECT TgeValCont FROM GRT003 WHERE TgeCodTabe = 'AVISOS-AUT' AND TgeCodChav = '" +
                           key + "'");
    return rows.empty() ? "<missing>" : trim(rows[0][0]);
  }
};

TEST_F(LogStoreTest, InsertKeepsTheFirstValueOfAKeyAndCommitsEachCall) {
  std::string first = "first";
  std::string second = "second";
  pgrp001(kLogInsert, "AVISOS-AUT", "20240305_D-ERRO_000001", first);
  EXPECT_EQ(stored("20240305_D-ERRO_000001"), "first");  // visible to another session: committed
  pgrp001(kLogInsert, "AVISOS-AUT", "20240305_D-ERRO_000001", second);
  EXPECT_EQ(stored("20240305_D-ERRO_000001"), "first");
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GRT003"), "1");
}

TEST_F(LogStoreTest, ReadChangeAndDelete) {
  std::string value = "ignored";
  pgrp001(kLogRead, "AVISOS-AUT", "NOKEY", value);
  EXPECT_EQ(value, " ");

  value = "added";
  pgrp001(kLogChange, "AVISOS-AUT", "K1", value);
  EXPECT_EQ(stored("K1"), "added");
  value = "replaced";
  pgrp001(kLogChange, "AVISOS-AUT", "K1", value);
  EXPECT_EQ(stored("K1"), "replaced");

  pgrp001(kLogRead, "AVISOS-AUT", "K1", value);
  EXPECT_EQ(trim(value), "replaced");
  EXPECT_EQ(char_length(value), 200u);

  pgrp001(kLogDelete, "AVISOS-AUT", "K1", value);
  EXPECT_EQ(stored("K1"), "<missing>");
  pgrp001(kLogDelete, "AVISOS-AUT", "NEVER-THERE", value);  // changes nothing, still commits
  pgrp001("OUTRO##", "AVISOS-AUT", "K2", value);           // unknown mode: nothing but the commit
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GRT003"), "0");
}

TEST_F(LogStoreTest, CommitTakesInWhateverThisConnectionHasPending) {
  // The log store's commit is the commit point of everything done before it on the connection.
  const StatementDef kPending{"TESTP003", "testp003_pending",
                              "INSERT INTO GST017 (CfgCod, CfgValCont) VALUES ('PENDING', 'x')", 1, {}, {}};
  {
    Statement pending(kPending);
    pending.execute();
  }
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GST017"), "0");
  std::string value = "entry";
  pgrp001(kLogInsert, "AVISOS-AUT", "K", value);
  EXPECT_EQ(db().scalar("SELECT count(*) FROM GST017"), "1");
}

TEST(RunLogKey, LaysOutStampKindTimeAndCounter) {
  EXPECT_EQ(run_log_key("20240305", "M-ATRA", "0830", 1), "20240305_M-ATRA_0830_000001");
  EXPECT_EQ(run_log_key("20240305", "ANIVER", "2359", 123456), "20240305_ANIVER_2359_123456");
}

}  // namespace
}  // namespace tenvo
