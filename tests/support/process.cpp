/*
 * Starts a program as a child process in a throwaway directory, feeds it input, collects both
 * output streams and turns the way it ended into one number. The argument list, environment and
 * pipes are ready before the fork; afterwards one poll loop serves all the pipes until both
 * outputs reach end of file, and only then is the child reaped. Temporary directories and
 * working-directory changes are tied to object lifetimes, so they are undone when the scope ends.
 */
#include "support/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tenvo::test {
namespace {

// Exit status of a process that a sanitizer stopped, apart from the program's own statuses.
constexpr const char* kSanitizerExit = "exitcode=86";

// Adds NAME=VALUE to a sanitizer option list unless NAME is set there already.
std::string with_option(const std::string& options, const std::string& option) {
  // The name keeps its "=", so "exitcode=86" looks for "exitcode=". A value the caller already
  // gave wins; otherwise "detect_leaks=0" becomes "detect_leaks=0:exitcode=86".
  std::string name = option.substr(0, option.find('=') + 1);
  if (options.find(name) != std::string::npos) return options;
  return options.empty() ? option : options + ":" + option;
}

// The environment of the test process changed as the options say, as NAME=VALUE entries.
std::vector<std::string> child_environment(const RunOptions& options) {
  // Later steps win over earlier ones: the inherited variables, then options.env, then the
  // sanitizer options built on the result, and last the removals. A name in both env and unset_env
  // is therefore absent from the child.
  std::vector<std::pair<std::string, std::string>> vars;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    vars.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
  }
  auto set = [&vars](const std::string& name, const std::string& value) {
    for (auto& var : vars) {
      if (var.first == name) {
        var.second = value;
        return;
      }
    }
    vars.emplace_back(name, value);
  };
  auto get = [&vars](const std::string& name) {
    for (const auto& var : vars) {
      if (var.first == name) return var.second;
    }
    return std::string();
  };
  for (const auto& [name, value] : options.env) set(name, value);
  // A sanitizer report would otherwise exit with 1, which is also the program's fatal-error status.
  std::string asan = with_option(get("ASAN_OPTIONS"), kSanitizerExit);
  // faketime preloads its library ahead of the sanitizer runtime, which a sanitizer build refuses.
  if (!options.fake_time.empty()) asan = with_option(asan, "verify_asan_link_order=0");
  set("ASAN_OPTIONS", asan);
  set("UBSAN_OPTIONS", with_option(get("UBSAN_OPTIONS"), kSanitizerExit));
  std::vector<std::string> entries;
  for (const auto& [name, value] : vars) {
    bool removed = false;
    for (const std::string& unset : options.unset_env) removed = removed || unset == name;
    if (!removed) entries.push_back(name + "=" + value);
  }
  return entries;
}

// Builds the null-terminated array that exec expects. The pointers lead into the given strings,
// which must stay alive and unchanged until exec.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

void set_nonblocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Moves the program's first warning that it runs as root (with or without its journal priority) from
// err to root_warning.
void take_root_warning(RunResult& result) {
  static const std::string kWarning = "tenvo: aviso: executado como root";
  // Goes line by line, so the warning counts only at the start of a line or right after "<4>". The
  // line is moved with its newline, and a second such warning stays in err.
  for (size_t at = 0; at < result.err.size();) {
    const size_t end = result.err.find('\n', at);
    const size_t next = end == std::string::npos ? result.err.size() : end + 1;
    const size_t text = result.err.compare(at, 3, "<4>") == 0 ? at + 3 : at;
    if (result.err.compare(text, kWarning.size(), kWarning) == 0) {
      result.root_warning = result.err.substr(at, next - at);
      result.err.erase(at, next - at);
      return;
    }
    at = next;
  }
}

}  // namespace

TempDir::TempDir(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the six X characters in place, so pattern
  // holds the real path afterwards.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(errno));
  path_ = pattern;
}

TempDir::~TempDir() {
  if (keep_) return;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
  std::string file = path_ + "/" + name;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
  // Closing before the check flushes the buffer, so a write that fails only then, as on a full
  // disk, is noticed too.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + file);
  return file;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
  // Lives until the function returns, so files the program leaves in its working directory are
  // gone by the time the caller has the result.
  TempDir work("tenvo-run-");
  if (options.ini) {
    // Readable by its owner only, as the installation keeps it.
    chmod(work.write("QUORBELA.INI", *options.ini).c_str(), 0600);
  }
  for (const auto& [name, content] : options.files) work.write(name, content);

  std::vector<std::string> argv;
  // After -c and the script, "sh" becomes $0 and the workstation $1; shift drops the name, and
  // "$@" is then the rest of argv: faketime with its time, if asked for, and the program with its
  // arguments. Status 125 means that the name could not be set.
  if (!options.workstation.empty()) {
    // The name is passed as an argument, never spliced into the script.
    argv = {
        "unshare",          "--uts", "/bin/sh", "-c", "hostname \"$1\" || exit 125; shift; exec \"$@\"", "sh",
        options.workstation};
  }
  if (!options.fake_time.empty()) {
    argv.push_back("faketime");
    argv.push_back(options.fake_time);
  }
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = child_environment(options);
  // Built before the fork because allocating memory in the child is not async-signal-safe.
  std::vector<char*> argv_p = pointers(argv);
  std::vector<char*> env_p = pointers(env);

  // Close-on-exec keeps the program from inheriting spare pipe ends; a leftover write end of its
  // own input would hide the end of file from it. The dup2 copies on 0, 1 and 2 stay open.
  int in[2] = {-1, -1}, out[2], err[2];
  if ((options.stdin_text && pipe2(in, O_CLOEXEC) != 0) || pipe2(out, O_CLOEXEC) != 0 ||
      pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  // Writing to a program that exited must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    // Only async-signal-safe calls from here to exec.
    setpgid(0, 0);
    // The kernel kills the child if its parent dies first. Its own process group, set just above,
    // lets the timeout reach wrappers and their children together.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // An ignored signal stays ignored across exec, so the parent's setting is undone here.
    signal(SIGPIPE, SIG_DFL);
    if (chdir(work.path().c_str()) != 0) _exit(127);
    int null_in = options.stdin_text ? in[0] : open("/dev/null", O_RDONLY);
    if (dup2(null_in, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) _exit(127);
    execvpe(argv_p[0], argv_p.data(), env_p.data());
    // The parent looks for this text to tell a failed exec from a program that itself exits with
    // 127.
    const char msg[] = "run_program: cannot start the program\n";
    ssize_t ignored = ::write(2, msg, sizeof msg - 1);
    (void)ignored;
    _exit(127);
  }

  if (options.stdin_text) close(in[0]);
  // While the parent held these write ends, reading the outputs would never reach end of file.
  close(out[1]);
  close(err[1]);
  int in_fd = options.stdin_text ? in[1] : -1;
  std::size_t in_done = 0;
  if (in_fd >= 0) {
    // A blocking write of a long input could wait for a program that itself waits for its output
    // to be read.
    set_nonblocking(in_fd);
    if (options.stdin_text->empty()) {
      close(in_fd);
      in_fd = -1;
    }
  }

  RunResult result;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  bool killed = false;
  int out_fd = out[0], err_fd = err[0];
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 && !killed) {
      // The negative number addresses the whole group. After the kill, poll waits without a limit
      // for the pipes to close.
      kill(-pid, SIGKILL);
      killed = true;
      ADD_FAILURE() << program << " still running after " << options.timeout_seconds << " s: killed";
    }
    int ready = poll(fds, n, killed ? -1 : static_cast<int>(std::max<long long>(left.count(), 1)));
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < n && ready > 0; ++i) {
      // Hang-up and error count as well as data: the read or write that follows then reports the
      // end or the failure, and the descriptor is closed.
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_fd) {
        const std::string& text = *options.stdin_text;
        ssize_t w = ::write(in_fd, text.data() + in_done, text.size() - in_done);
        if (w > 0) in_done += static_cast<std::size_t>(w);
        if (w < 0 && errno != EAGAIN) in_done = text.size();  // the program closed its input
        if (in_done == text.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buffer[65536];
      ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
      if (r > 0) {
        (fds[i].fd == out_fd ? result.out : result.err).append(buffer, static_cast<std::size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        close(fds[i].fd);
        (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  // Closed before waitpid, since a program that closed its outputs may still be reading its input.
  if (in_fd >= 0) close(in_fd);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A process killed by SIGKILL (9) gives 137.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  take_root_warning(result);
  if (result.exit_status == 127 && result.err.find("run_program: cannot start") != std::string::npos) {
    ADD_FAILURE() << "cannot start " << argv[0] << " (" << program << ")";
  }
  return result;
}

std::string file_content(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::vector<std::string> folder_entries(const std::string& path) {
  std::vector<std::string> names;
  std::error_code failure;
  // With the error_code, a folder that cannot be opened gives an empty list. Directory order is
  // unspecified, hence the sort.
  for (const auto& entry : std::filesystem::directory_iterator(path, failure)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string tenvo_path() {
  return TENVO_BINARY_DIR "/tenvo";
}

std::string tenvo_cipher_path() {
  return TENVO_BINARY_DIR "/tenvo-cipher";
}

RunResult run_tenvo(const RunOptions& options) {
  return run_program(tenvo_path(), {}, options);
}

RunResult run_tenvo(const std::vector<std::string>& args, const RunOptions& options) {
  return run_program(tenvo_path(), args, options);
}

WorkingDirectory::WorkingDirectory(const std::string& path) {
  // The working directory belongs to the whole process, threads included, so nested objects must
  // end in reverse order of creation.
  char buffer[4096];
  previous_ = getcwd(buffer, sizeof buffer) != nullptr ? buffer : "/";
  if (chdir(path.c_str()) != 0) ADD_FAILURE() << "cannot enter " << path;
}

WorkingDirectory::~WorkingDirectory() {
  if (chdir(previous_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << previous_;
}

}  // namespace tenvo::test
