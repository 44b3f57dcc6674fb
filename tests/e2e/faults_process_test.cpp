// The process as a careless start leaves it: standard descriptors closed, and a run aborted with core
// dumps allowed. A closed descriptor is never taken by the database connection (where the server's
// notices would be written as protocol), and an aborted run leaves no core file to hold its passwords.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/fault_support.h"
#include "support/smtp_server.h"

namespace tenvo::test::faults {
namespace {

// Every row the run writes into the run log or the work table raises a notice.
void raise_notices_on_writes(TestDatabase& db) {
  db.exec(
      "CREATE FUNCTION faults_notice() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "RAISE NOTICE 'gravado em %', TG_TABLE_NAME; RETURN NULL; END $$;"
      "CREATE TRIGGER faults_notice_log AFTER INSERT ON GRT003 FOR EACH ROW EXECUTE FUNCTION faults_notice();"
      "CREATE TRIGGER faults_notice_work AFTER INSERT ON GST018 FOR EACH ROW EXECUTE FUNCTION "
      "faults_notice()");
}

TEST(ProcessFaultsTest, ClosedStandardDescriptorsAndServerNoticesCostNoMail) {
  TENVO_SKIP_WITHOUT_DATABASE();
  ProgramDatabase db;
  SmtpServer smtp;
  db.exec(library_sql(smtp.port()));
  raise_notices_on_writes(db);

  // Started with standard error closed, on the real clock: the faked one keeps a descriptor of its own
  // open in the program, which would take descriptor 2 before the database connection could. Today all
  // three loans of the library are overdue, and nobody has a birthday.
  RunOptions real_clock = run_at(kRunTime);
  real_clock.fake_time.clear();
  const RunResult closed = run_program("/bin/sh", {"-c", "exec 2>&- && exec \"$0\"", tenvo_path()}, real_clock);
  EXPECT_EQ(closed.exit_status, 0);
  EXPECT_EQ(smtp.wait_for_messages(3).size(), 3u);
  std::vector<std::string> values;
  for (const Entry& e : run_log(db)) values.push_back(e.value);
  EXPECT_EQ(values, (std::vector<std::string>{item_entry(345, "000123", "ana@example.org"),
                                              item_entry(346, "000200", "bruno@example.org"),
                                              item_entry(347, "000300", "carla@example.org")}));

  // With standard error open, the notices are lines of the console there.
  const RunResult open = run_tenvo(run_at(kRunTime));
  EXPECT_EQ(open.exit_status, 0) << open.err;
  EXPECT_EQ(smtp.wait_for_messages(7).size(), 7u);
  EXPECT_NE(open.err.find("Quorbela: NOTICE:  gravado em grt003\n"), std::string::npos) << open.err;
  EXPECT_NE(open.err.find("Quorbela: NOTICE:  gravado em gst018\n"), std::string::npos) << open.err;
}

std::string first_line_of(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The files a script run with core dumps allowed left in its working directory whose names start with
// "core", as `ls` listed them after the script's other output.
std::vector<std::string> core_files(const std::string& listing) {
  std::vector<std::string> cores;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("core", 0) == 0) cores.push_back(line);
  }
  return cores;
}

// A run aborted in its middle, after it has read the mail server's password and while it waits at the
// purge, with core dumps allowed by the shell and by the sanitizer runtime: no core file. First the
// machine shows that it does write a core file for an aborted process of that kind, otherwise the
// absence would show nothing.
TEST(ProcessFaultsTest, AbortedRunLeavesNoCoreFile) {
  TENVO_SKIP_WITHOUT_DATABASE();
  const std::string pattern = first_line_of("/proc/sys/kernel/core_pattern");
  if (pattern.empty() || pattern[0] == '|' || pattern.find('/') != std::string::npos) {
    GTEST_SKIP() << "core files do not go to the working directory here (core_pattern " << pattern << ")";
  }
  const RunResult control = run_program(
      "/bin/sh", {"-c", "ulimit -c unlimited && /bin/sh -c 'kill -ABRT $$'; ls"}, RunOptions{});
  if (core_files(control.out).empty()) {
    GTEST_SKIP() << "this machine leaves no core file for an aborted process (core_pattern " << pattern << ")";
  }

  ProgramDatabase db;
  SmtpServer smtp;
  db.exec(library_sql(smtp.port()));
  db.exec("UPDATE CPT005 SET ParIndAute = 'S', ParCodUsua = 'biblioteca', ParValSenh = 'segredo-smtp-77'");
  const char kOldEntry[] = "20240101_M-ATRA_0800_000001";
  db.exec(std::string("INSERT INTO GRT003 VALUES ('AVISOS-AUT', '") + kOldEntry + "', 'entrada antiga')");
  announce_selections(db);
  Session listener(db.conninfo());
  listener.exec("LISTEN tenvo_selected");
  std::optional<Session> locker(std::in_place, db.conninfo());
  locker->exec(std::string("BEGIN; SELECT 1 FROM GRT003 WHERE TgeCodChav = '") + kOldEntry + "' FOR UPDATE");

  TempDir pid_folder("tenvo-pid-");
  const std::string pid_file = pid_folder.path() + "/tenvo.pid";
  RunOptions options = run_at(kRunTime);
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.env = {{"PID_FILE", pid_file},
                 {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":disable_coredump=0"}};
  auto run = std::async(std::launch::async, [&] {
    return run_program("/bin/sh",
                       {"-c",
                        "ulimit -c unlimited && { \"$0\" & echo $! > \"$PID_FILE\"; wait $!; echo \"status $?\"; "
                        "ls; }",
                        tenvo_path()},
                       options);
  });
  const bool waiting = listener.wait_for_notification("BALCAO-01");
  EXPECT_TRUE(waiting);
  const std::string pid = first_line_of(pid_file);
  ASSERT_FALSE(pid.empty());
  if (waiting) kill(std::stoi(pid), SIGABRT);
  locker.reset();
  const RunResult result = run.get();
  EXPECT_NE(result.out.find("status 134\n"), std::string::npos) << result.out << result.err;
  EXPECT_EQ(core_files(result.out), std::vector<std::string>{}) << result.out;
  EXPECT_TRUE(smtp.messages().empty());
}

}  // namespace
}  // namespace tenvo::test::faults
