// Fixture for tests that run the program's procedures in process: a fresh database per test, and the
// data layer (database()) built on it, connecting on first use as the program does. Its boxes,
// questions and notices go to whichever console the test has installed at the moment they are shown.
#pragma once

#include <optional>
#include <string>

#include "data/database.h"
#include "platform/console.h"
#include "platform/event_loop.h"
#include "support/fake_console.h"
#include "support/test_database.h"

namespace tenvo::test {

// Hands everything to the console in use when it is shown, so that a ConsoleGuard made after the data
// layer still sees what the layer shows.
class InstalledConsole : public Console {
 public:
  void error_box(const std::string& text) override { console().error_box(text); }
  bool question_box(const std::string& question) override { return console().question_box(question); }
  void message_line(const std::string& text) override { console().message_line(text); }
  void info_line(const std::string& text) override { console().info_line(text); }
  void status_message(const std::string& text) override { console().status_message(text); }
  bool escape_pending() override { return console().escape_pending(); }
};

// The data layer on a test's database: its event loop, its console, and the Database itself.
class TestData {
 public:
  explicit TestData(const std::string& conninfo, Console* shown = nullptr, int answer_seconds = 0)
      : database_(conninfo, loop_, shown != nullptr ? *shown : installed_, answer_seconds) {}
  Database& operator*() { return database_; }
  // The loop the database waits through, for what else the test has wait with it (the run's mail).
  EventLoop& loop() { return loop_; }
  Database* operator->() { return &database_; }

 private:
  EventLoop loop_;
  InstalledConsole installed_;
  Database database_;
};

class DbTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (IsSkipped()) return;
    data_.emplace(db().conninfo());
  }
  void TearDown() override { data_.reset(); }
  // The data layer of this test, and the event loop it waits through.
  Database& database() { return **data_; }
  EventLoop& events() { return data_->loop(); }

 private:
  std::optional<TestData> data_;
};

}  // namespace tenvo::test
