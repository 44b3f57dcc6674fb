// Running built programs as processes, the way an unattended run starts them: in a fresh working
// directory with its own QUORBELA.INI, optionally under a faked clock (faketime) and another network
// name (a private UTS namespace), with given environment and standard input.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tenvo::test {

// A temporary directory, removed with everything in it by the destructor.
class TempDir {
 public:
  // Creates /tmp/<prefix>XXXXXX (or under $TMPDIR).
  explicit TempDir(const std::string& prefix = "tenvo-test-");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory's absolute path.
  const std::string& path() const { return path_; }
  // Writes `content` to the file `name` inside it and returns the file's path.
  std::string write(const std::string& name, const std::string& content) const;
  // Keeps the directory after the destructor (to look at it after a failure).
  void keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

// Enters a directory for the object's life, so that the settings file there is the one that code run in
// process reads; the previous working directory comes back on destruction.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& path);
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::string previous_;
};

// How to start a program. Default: no QUORBELA.INI, the real clock and name, the test's environment,
// standard input at end of file.
struct RunOptions {
  // Content of QUORBELA.INI in the working directory (written as given, mode 0600); nullopt: no such
  // file.
  std::optional<std::string> ini{};
  // "YYYY-MM-DD hh:mm:ss": the program's clock starts at this moment and runs on (faketime).
  std::string fake_time{};
  // The network name the program sees (gethostname); empty: the machine's own.
  std::string workstation{};
  // Environment variables set for the program, over those of the test process.
  std::vector<std::pair<std::string, std::string>> env{};
  // Environment variables removed for the program.
  std::vector<std::string> unset_env{};
  // Standard input; nullopt: /dev/null.
  std::optional<std::string> stdin_text{};
  // Further files written into the working directory: name, content.
  std::vector<std::pair<std::string, std::string>> files{};
  // Past this the process is killed and the test fails (a hung program, not a timing check).
  int timeout_seconds = 300;
};

// What a finished process left.
struct RunResult {
  // Exit status; 128 + the signal number when a signal ended it. A sanitizer report exits with 86.
  int exit_status = -1;
  // Everything written to standard output.
  std::string out;
  // Everything written to standard error, but for root_warning.
  std::string err;
  // The line with which the program warns that it runs as root (as the tests may), taken out of err so
  // that what a test expects there holds for any account; empty when there was none.
  std::string root_warning;
};

// Runs `program` with `args` in a fresh temporary working directory as `options` say, waits for it and
// collects its output. A program that cannot be started counts as a test failure (exit_status 127).
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

// The bytes of a file; empty when it cannot be read.
std::string file_content(const std::string& path);
// The names of the entries of a folder, sorted.
std::vector<std::string> folder_entries(const std::string& path);

// The built program (build/tenvo).
std::string tenvo_path();
// The built credential tool (build/tenvo-cipher).
std::string tenvo_cipher_path();

// Runs build/tenvo without arguments (the nightly run), or with the given ones.
RunResult run_tenvo(const RunOptions& options = {});
RunResult run_tenvo(const std::vector<std::string>& args, const RunOptions& options = {});

}  // namespace tenvo::test
