// The database engine against a real server: writes sent committed and read through their tickets,
// queries sent ahead and taken later, and the synchronous statements that read what is due first.
#include "pg/pipeline.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pg/connection.h"
#include "platform/event_loop.h"
#include "support/test_database.h"

namespace tenvo::test {
namespace {

class PipelineTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped()) return;
    pg::Error error;
    connection_ = pg::Connection::open(
        {{"dbname", db().conninfo()}}, true, loop_,
        [this](const std::string& line, bool warning) {
          notices_.push_back({line, warning});
        },
        error);
    ASSERT_TRUE(connection_) << error.message;
    ASSERT_TRUE(prepare("ins", "INSERT INTO GST017 (CfgCod, CfgValCont) VALUES ($1, $2)", 2));
    ASSERT_TRUE(prepare("get", "SELECT rtrim(CfgValCont) FROM GST017 WHERE CfgCod = $1", 1));
    ASSERT_TRUE(connection_->prepare("div", "SELECT 1 / $1", {pg::ParamType::Integer}, error))
        << error.message;
  }

  bool prepare(const std::string& name, const std::string& sql, int texts) {
    pg::Error error;
    const bool ok =
        connection_->prepare(name, sql, std::vector<pg::ParamType>(texts, pg::ParamType::FixedText), error);
    EXPECT_TRUE(ok) << error.message;
    return ok;
  }

  pg::Pipeline& pipeline() { return connection_->pipeline(); }

  EventLoop loop_;
  std::vector<std::pair<std::string, bool>> notices_;  // line, warning
  std::unique_ptr<pg::Connection> connection_;
};

// Each write sent committed is a transaction of its own with a ticket: reading through one ticket
// leaves the later answers on their way, and a failure is kept for its own write only.
TEST_F(PipelineTest, CommittedWritesAreReadThroughTheirTicketsAndFailEachAlone) {
  db().exec("INSERT INTO GST017 VALUES ('TAKEN', 'old')");
  pg::Error error;
  for (const char* key : {"FIRST", "TAKEN", "THIRD"}) {
    ASSERT_TRUE(pipeline().send_committed("ins", {key, "new"}, error)) << error.message;
  }
  EXPECT_EQ(pipeline().committed_sent(), 3);
  const long trips = connection_->round_trips();
  pipeline().read_committed_through(1);
  EXPECT_TRUE(pipeline().take_committed_failures().empty());
  EXPECT_TRUE(pipeline().read_arrived_committed_through(1, false));
  pipeline().read_committed_through(3);
  EXPECT_EQ(connection_->round_trips() - trips, 2);
  const std::vector<pg::Error> failures = pipeline().take_committed_failures();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].state, "23505");
  EXPECT_TRUE(pipeline().take_committed_failures().empty());
  EXPECT_EQ(db().scalar("SELECT string_agg(rtrim(CfgCod) || '=' || rtrim(CfgValCont), ' ' ORDER BY CfgCod) "
                        "FROM GST017"),
            "FIRST=new TAKEN=old THIRD=new");
}

// Queries sent ahead share one round trip; after a failure the rest of its group was not run, and a
// later group is not touched by it.
TEST_F(PipelineTest, QueriesSentAheadShareARoundTripAndAFailureStopsOnlyTheRestOfItsGroup) {
  db().exec("INSERT INTO GST017 VALUES ('A', 'um'), ('B', 'dois')");
  const struct {
    const char* name;
    pg::Values values;
    bool taken;  // the server ran it
    bool ok;
    const char* seen;  // the value read, or the SQLSTATE of the failure
  } cases[] = {
      {"get", {"A"}, true, true, "um"},
      {"div", {"0"}, true, false, "22012"},
      {"get", {"B"}, false, false, ""},  // after the failure in its group
      {"get", {"A"}, true, true, "um"},  // the next group
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    ASSERT_TRUE(pipeline().send_ahead(cases[k].name, cases[k].values, 0));
    if (k == 2) pipeline().send_ahead_group();
  }
  EXPECT_EQ(pipeline().ahead(), 4u);
  const long trips = connection_->round_trips();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + *c.values[0]);
    bool ok = false;
    pg::Rows rows;
    pg::Error error;
    ASSERT_EQ(pipeline().take_ahead(c.name, c.values, ok, rows, error), c.taken);
    if (!c.taken) continue;
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(ok ? rows.value(0, 0).value_or("") : error.state, c.seen);
  }
  EXPECT_EQ(connection_->round_trips() - trips, 2);  // one per group
  EXPECT_EQ(pipeline().ahead(), 0u);
}

// A synchronous statement reads the answers due before it, so that what was sent first is done first;
// the server's notices go to the connection's sink.
TEST_F(PipelineTest, SynchronousStatementsReadWhatIsDueFirstAndNoticesGoToTheSink) {
  pg::Error error;
  ASSERT_TRUE(pipeline().send_committed("ins", {"SENT", "x"}, error));
  pg::Rows rows;
  ASSERT_TRUE(connection_->execute("get", {"SENT"}, rows, error)) << error.message;
  ASSERT_EQ(rows.count(), 1u);
  EXPECT_EQ(rows.value(0, 0).value_or(""), "x");
  EXPECT_TRUE(pipeline().read_arrived_committed_through(pipeline().committed_sent(), false));
  ASSERT_TRUE(connection_->run("DO $$ BEGIN RAISE NOTICE 'ola'; RAISE WARNING 'cuidado'; END $$", error))
      << error.message;
  ASSERT_EQ(notices_.size(), 2u);
  EXPECT_NE(notices_[0].first.find("ola"), std::string::npos);
  EXPECT_FALSE(notices_[0].second);  // information
  EXPECT_NE(notices_[1].first.find("cuidado"), std::string::npos);
  EXPECT_TRUE(notices_[1].second);
}

}  // namespace
}  // namespace tenvo::test
