// The process runner: what a program started by run_program sees (working directory files, clock,
// network name, environment, input) and what comes back from it.
#include "support/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace tenvo::test {
namespace {

// Prints what the program was given, one item a line.
const char kReport[] =
    "cat QUORBELA.INI; echo; cat extra.txt; echo; date '+%Y-%m-%d %H:%M'; hostname; "
    "echo \"${TENVO_SELFTEST-unset}\"; echo \"${HOME-unset}\"; cat; echo err >&2; exit 3";

TEST(ProcessTest, ProgramSeesWhatTheOptionsSay) {
  RunOptions options;
  options.ini = "[QUORBELA]\r\nDBMS=POSTGRESQL\r\n";
  options.files = {{"extra.txt", "extra"}};
  options.fake_time = "2024-05-10 08:30:00";
  options.workstation = "BIBLIO-01";
  options.env = {{"TENVO_SELFTEST", "yes; $(not run)"}};
  options.unset_env = {"HOME"};
  options.stdin_text = "typed input";
  RunResult r = run_program("/bin/sh", {"-c", kReport}, options);
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.out,
            "[QUORBELA]\r\nDBMS=POSTGRESQL\r\n\nextra\n2024-05-10 08:30\nBIBLIO-01\nyes; $(not run)\nunset\n"
            "typed input");
  EXPECT_EQ(r.err, "err\n");
}

TEST(ProcessTest, DefaultsAreNoIniRealNameAndEmptyInput) {
  RunResult r = run_program("/bin/sh", {"-c", "test -e QUORBELA.INI && echo ini; hostname; cat; pwd"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  char host[256] = "";
  ASSERT_EQ(gethostname(host, sizeof host), 0);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), host);
  EXPECT_NE(r.out.find("\n/"), std::string::npos) << "runs in a directory of its own: " << r.out;
}

// The built programs carry the sanitizers; faketime must not stop them from starting.
TEST(ProcessTest, SanitizedProgramRunsUnderFaketime) {
  RunOptions options;
  options.fake_time = "2024-05-10 08:30:00";
  options.env = {{"ASAN_OPTIONS", "detect_leaks=1"}};
  std::string self = std::filesystem::read_symlink("/proc/self/exe");
  RunResult r = run_program(self, {"--gtest_list_tests", "--gtest_filter=ProcessTest.*"}, options);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.out.find("SanitizedProgramRunsUnderFaketime"), std::string::npos) << r.out;
}

TEST(ProcessTest, SignalEndsWithItsStatus) {
  RunResult r = run_program("/bin/sh", {"-c", "kill -TERM $$"});
  EXPECT_EQ(r.exit_status, 128 + 15);
}

}  // namespace
}  // namespace tenvo::test
