// Fixture for tests that run the program's procedures in process: a fresh database per test, and the
// data layer pointed at it (connect on first use then reaches it instead of the service).
#pragma once

#include "data/connection.h"
#include "support/test_database.h"

namespace tenvo::test {

class DbTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped()) return;
    set_database_for_tests(db().conninfo());
  }
  void TearDown() override { set_database_for_tests(""); }
};

}  // namespace tenvo::test
