// The terminal console on a pseudo-terminal (a person at the machine) and on pipes (an unattended run).
#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/stop_signal.h"

namespace tenvo {
namespace {

void write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0) << "write failed";
    done += static_cast<size_t>(n);
  }
}

// Reads from fd until the bytes read so far contain `wanted`; returns them all.
std::string read_until(int fd, const std::string& wanted) {
  std::string seen;
  char buffer[256];
  while (seen.find(wanted) == std::string::npos) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    seen.append(buffer, static_cast<size_t>(n));
  }
  return seen;
}

// Whatever a non-blocking descriptor holds right now.
std::string drain(int fd) {
  std::string seen;
  char buffer[256];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<size_t>(n));
  }
  return seen;
}

// Blocks until fd has input; the pseudo-terminal passes written bytes on asynchronously.
void wait_readable(int fd) {
  pollfd request{fd, POLLIN, 0};
  while (poll(&request, 1, -1) < 0 && errno == EINTR) {
  }
}

bool readable_now(int fd) {
  pollfd request{fd, POLLIN, 0};
  return poll(&request, 1, 0) > 0 && (request.revents & POLLIN) != 0;
}

// A pseudo-terminal pair: the test types on the master side, the console runs on the slave side.
class PseudoTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0) << "posix_openpt failed";
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    const char* name = ptsname(master_);
    ASSERT_NE(name, nullptr);
    slave_ = open(name, O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0) << "cannot open " << name;
  }
  void TearDown() override {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  // The mode console_start sets on standard input: no echo, no line buffering.
  void key_mode() {
    termios mode{};
    ASSERT_EQ(tcgetattr(slave_, &mode), 0);
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &mode), 0);
  }

  int master_ = -1;
  int slave_ = -1;
};

TEST_F(PseudoTerminal, KeyPollTakesOneKeyAndOnlyALoneEscIsEscape) {
  key_mode();
  const std::unique_ptr<Console> terminal = make_terminal_console(slave_, slave_);
  static const struct {
    const char* name;
    const char* typed;
    std::vector<bool> polls;  // what the successive polls report
  } cases[] = {
      {"nothing pending", "", {}},
      {"lone ESC", "\x1b", {true}},
      {"arrow up", "\x1b[A", {false}},
      {"ctrl and arrow right", "\x1b[1;5C", {false}},
      {"F5", "\x1b[15~", {false}},
      {"F1 (SS3)", "\x1bOP", {false}},
      {"alt and x", "\x1bx", {false}},
      {"a letter", "a", {false}},
      {"an accented letter is one key", "é", {false}},
      {"two letters then Escape", "ab\x1b", {false, false, true}},
      {"arrow then Escape", "\x1b[B\x1b", {false, true}},
      {"Escape twice", "\x1b\x1b", {true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.typed != '\0') {
      write_all(master_, c.typed);
      wait_readable(slave_);
    }
    for (size_t i = 0; i < c.polls.size(); ++i) {
      SCOPED_TRACE("poll " + std::to_string(i + 1));
      EXPECT_EQ(terminal->escape_pending(), c.polls[i]);
    }
    // Then nothing is left, and a poll with nothing pending returns at once with false.
    EXPECT_FALSE(readable_now(slave_));
    EXPECT_FALSE(terminal->escape_pending());
  }
}

TEST_F(PseudoTerminal, QuestionBoxReadsOneAnswer) {
  key_mode();
  const std::unique_ptr<Console> terminal = make_terminal_console(slave_, slave_);
  static const struct {
    const char* typed_before;  // keys pressed before the question appears, which do not answer it
    const char* answer;
    bool yes;
  } cases[] = {
      {"", "s", true},     {"", "S", true},   {"", "n", false},  {"", "N", false},      {"", "x", false},
      {"", "\x1b", false}, {"", "\n", false}, {"s", "n", false}, {"\x1b[A", "S", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("before \"") + c.typed_before + "\" answer \"" + c.answer + "\"");
    if (*c.typed_before != '\0') {
      write_all(master_, c.typed_before);
      wait_readable(slave_);
    }
    std::string shown;
    std::thread person([&] {
      shown = read_until(master_, "(S/N) ");
      write_all(master_, c.answer);
    });
    const bool yes = terminal->question_box("Cancelar o programa? (S/N)");
    person.join();
    EXPECT_EQ(yes, c.yes);
    EXPECT_NE(shown.find("Quorbela: Cancelar o programa? (S/N) "), std::string::npos) << shown;
    // The answer's echo and line end; nothing else waits on the terminal afterwards.
    read_until(master_, "\n");
    EXPECT_FALSE(readable_now(slave_));
  }
}

TEST_F(PseudoTerminal, QuestionBoxInLineModeTakesTheLine) {
  // Without console_start the terminal reads lines; the first character of the line decides.
  const std::unique_ptr<Console> terminal = make_terminal_console(slave_, slave_);
  static const struct {
    const char* line;
    bool yes;
  } cases[] = {{"s\n", true}, {"Sim\n", true}, {"n\n", false}, {"\n", false}, {" s\n", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::thread person([&] {
      read_until(master_, "(S/N) ");
      write_all(master_, c.line);
    });
    EXPECT_EQ(terminal->question_box("Cancelar o programa? (S/N)"), c.yes);
    person.join();
    read_until(master_, "\n");  // the terminal's echo of the line
    EXPECT_FALSE(readable_now(slave_));
  }
}

TEST_F(PseudoTerminal, ErrorBoxWaitsForEnter) {
  key_mode();
  const std::unique_ptr<Console> terminal = make_terminal_console(slave_, slave_);
  std::string shown;
  std::thread person([&] {
    shown = read_until(master_, "\n");
    write_all(master_, "x\n");  // other keys do not close the box; Enter does
  });
  terminal->error_box("Falha na conexão com o banco de dados.");
  person.join();
  EXPECT_EQ(shown, "Quorbela: Falha na conexão com o banco de dados.\r\n");
  EXPECT_FALSE(readable_now(slave_));
}

TEST_F(PseudoTerminal, StatusLineIsRewrittenInPlace) {
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  // Input from a pipe, so that the error box below does not wait; output on the terminal.
  const std::unique_ptr<Console> terminal = make_terminal_console(input[0], slave_);
  terminal->status_message("Tombo 123   ");
  terminal->status_message("Tombo 45");
  terminal->status_message("Tombo\x1b]0;title\x07 7");  // control characters from outside show as blanks
  terminal->error_box("Falha");
  const std::string expected =
      "\rTombo 123\x1b[K\rTombo 45\x1b[K\rTombo ]0;title  7\x1b[K\r\nQuorbela: Falha\r\n";
  EXPECT_EQ(read_until(master_, "Falha\r\n"), expected);
  close(input[0]);
  close(input[1]);
}

// What follows the status line (the summary on standard output, the same terminal) starts on a line of
// its own; ending a line that is no longer shown writes nothing.
TEST_F(PseudoTerminal, StatusEndEndsTheStatusLineOnce) {
  const std::unique_ptr<Console> terminal = make_terminal_console(slave_, slave_);
  terminal->status_end();
  terminal->status_message("Tombo 1201");
  terminal->status_end();
  terminal->status_end();
  ASSERT_EQ(write(slave_, "Tenvo\n", 6), 6);
  EXPECT_EQ(read_until(master_, "Tenvo\r\n"), "\rTombo 1201\x1b[K\r\nTenvo\r\n");
}

// Unattended: standard input and error are pipes. Nothing waits and nothing is read.
TEST(ConsoleWithoutTerminal, NeverWaitsNorReads) {
  int input[2];
  int output[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(pipe(output), 0);
  ASSERT_EQ(fcntl(input[0], F_SETFL, O_NONBLOCK), 0);
  ASSERT_EQ(fcntl(output[0], F_SETFL, O_NONBLOCK), 0);
  const std::unique_ptr<Console> unattended = make_terminal_console(input[0], output[1]);

  write_all(input[1], "s\n\x1b");
  EXPECT_FALSE(unattended->question_box("Cancelar o programa? (S/N)"));
  EXPECT_FALSE(unattended->escape_pending());
  unattended->status_message("Tombo 123");
  EXPECT_EQ(drain(output[0]), "");
  // The write end of the input stays open: a box that waited for Enter would hang here.
  unattended->error_box("Error:  -1. The text for the message is: \"x\" Aborting.");
  EXPECT_EQ(drain(output[0]), "Quorbela: Error:  -1. The text for the message is: \"x\" Aborting.\n");
  EXPECT_EQ(drain(input[0]), "s\n\x1b");  // still unread

  for (int fd : {input[0], input[1], output[0], output[1]}) close(fd);
}

// Standard error as the journal's stream: every line written carries its priority, and only when
// JOURNAL_STREAM names this very descriptor (a variable inherited from a service that started a shell
// whose output goes elsewhere must change nothing).
TEST(ConsoleOnJournal, EveryLineCarriesItsPriorityWhenTheStreamIsNamed) {
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  ASSERT_EQ(fcntl(output[0], F_SETFL, O_NONBLOCK), 0);
  struct stat pipe_status {};
  ASSERT_EQ(fstat(output[1], &pipe_status), 0);
  const std::string named = std::to_string(pipe_status.st_dev) + ":" + std::to_string(pipe_status.st_ino);
  struct stat null_status {};
  ASSERT_EQ(stat("/dev/null", &null_status), 0);
  const std::string other = std::to_string(null_status.st_dev) + ":" + std::to_string(null_status.st_ino);
  const char* saved = std::getenv("JOURNAL_STREAM");
  const std::string saved_value = saved ? saved : "";

  struct Case {
    std::optional<std::string> stream;  // JOURNAL_STREAM; nullopt: not set
    std::string error, warning, info;
  };
  const Case cases[] = {
      {named, "<3>Quorbela: Falha\n<3>linha 2\n", "<4>Quorbela: Aviso\n", "<6>Quorbela: NOTICE:  x\n"},
      {std::nullopt, "Quorbela: Falha\nlinha 2\n", "Quorbela: Aviso\n", "Quorbela: NOTICE:  x\n"},
      {other, "Quorbela: Falha\nlinha 2\n", "Quorbela: Aviso\n", "Quorbela: NOTICE:  x\n"},
      {named + "x", "Quorbela: Falha\nlinha 2\n", "Quorbela: Aviso\n", "Quorbela: NOTICE:  x\n"},
  };
  for (const Case& c : cases) {
    const std::string shown = c.stream.value_or("unset");
    if (c.stream) {
      setenv("JOURNAL_STREAM", c.stream->c_str(), 1);
    } else {
      unsetenv("JOURNAL_STREAM");
    }
    const std::unique_ptr<Console> unattended = make_terminal_console(-1, output[1]);
    unattended->error_box("Falha\nlinha 2");
    EXPECT_EQ(drain(output[0]), c.error) << shown;
    unattended->message_line("Aviso");
    EXPECT_EQ(drain(output[0]), c.warning) << shown;
    unattended->info_line("NOTICE:  x\n");
    EXPECT_EQ(drain(output[0]), c.info) << shown;
    EXPECT_EQ(journal_prefix(output[1], Priority::Error), c.error.substr(0, c.error.find('Q')));
  }
  if (saved != nullptr) {
    setenv("JOURNAL_STREAM", saved_value.c_str(), 1);
  } else {
    unsetenv("JOURNAL_STREAM");
  }
  close(output[0]);
  close(output[1]);
}

// console_start runs in a child whose standard input is the pseudo-terminal; the parent then checks the
// mode the child left behind when it ended.
class ConsoleStart : public PseudoTerminal {
 protected:
  // In the child: switches the mode (twice, which must be harmless) and checks it; exit code 3 if not.
  static void start_on(int terminal) {
    if (dup2(terminal, STDIN_FILENO) < 0) _exit(3);
    console_start();
    console_start();
    termios mode{};
    if (tcgetattr(STDIN_FILENO, &mode) != 0 || (mode.c_lflag & (ICANON | ECHO)) != 0) _exit(3);
  }
  bool line_mode_with_echo() {
    termios mode{};
    return tcgetattr(slave_, &mode) == 0 && (mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ECHO) != 0;
  }
};

TEST_F(ConsoleStart, RestoresTheTerminalAtExit) {
  ASSERT_TRUE(line_mode_with_echo());
  EXPECT_EXIT(
      {
        start_on(slave_);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(line_mode_with_echo());
}

TEST_F(ConsoleStart, RestoresTheTerminalOnTerminationSignals) {
  static const struct {
    const char* name;
    int signal_number;
  } cases[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(line_mode_with_echo());
    EXPECT_EXIT(
        {
          signal(c.signal_number, SIG_DFL);  // whatever the test runner left
          start_on(slave_);
          raise(c.signal_number);
          _exit(4);
        },
        ::testing::KilledBySignal(c.signal_number), "");
    EXPECT_TRUE(line_mode_with_echo());
  }
}

TEST_F(ConsoleStart, AnIgnoredSignalStaysIgnored) {
  // As under nohup: the hang-up does not end the run, and the mode is still restored at exit.
  EXPECT_EXIT(
      {
        signal(SIGHUP, SIG_IGN);
        start_on(slave_);
        raise(SIGHUP);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(line_mode_with_echo());
}

// A run that catches the stop signals keeps the terminal's mode after the first one, which ends no
// question either: nobody need answer it; the second signal puts the mode back as it ends the program.
TEST_F(ConsoleStart, AStopSignalEndsTheQuestionAndTheSecondOneRestoresTheTerminal) {
  EXPECT_EXIT(
      {
        signal(SIGTERM, SIG_DFL);
        alarm(60);  // a question that still waits fails the case instead of hanging it
        start_on(slave_);
        catch_stop_signals(restore_console_mode);
        raise(SIGTERM);
        termios mode{};
        if (tcgetattr(STDIN_FILENO, &mode) != 0 || (mode.c_lflag & ICANON) != 0) _exit(3);
        if (make_terminal_console(STDIN_FILENO, STDERR_FILENO)->question_box("Cancelar o programa? (S/N)"))
          _exit(5);
        raise(SIGTERM);
        _exit(4);
      },
      ::testing::KilledBySignal(SIGTERM), "Cancelar o programa");
  EXPECT_TRUE(line_mode_with_echo());
}

}  // namespace
}  // namespace tenvo
