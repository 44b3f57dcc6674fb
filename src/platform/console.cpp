// The terminal console: error boxes and questions on standard error, the status line rewritten in place,
// and the key poll on standard input. When nobody is at a terminal it never waits and never reads.
#include "platform/console.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/text.h"
#include "platform/stop_signal.h"

namespace tenvo {

namespace {

constexpr char kEscape = '\x1b';

// A terminal someone can use from this process. A run in the background of a shell must neither read
// nor reconfigure the terminal (job control would stop it); a terminal that is not this process's
// controlling terminal (tcgetpgrp fails) raises no such stop.
bool usable_terminal(int fd) {
  if (!isatty(fd)) return false;
  const pid_t group = tcgetpgrp(fd);
  return group == -1 || group == getpgrp();
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<size_t>(written));
  }
}

// One byte, waiting for it; false at end of input, on an error, or once a stop signal has come: a
// stopping run does not wait for an answer or an Enter.
bool read_byte(int fd, char& byte) {
  for (;;) {
    if (stop_requested()) return false;
    pollfd waits[2] = {{fd, POLLIN, 0}, {stop_wake_descriptor(), POLLIN, 0}};
    if (poll(waits, waits[1].fd >= 0 ? 2 : 1, -1) < 0 && errno == EINTR) continue;
    if (stop_requested()) return false;
    const ssize_t count = read(fd, &byte, 1);
    if (count == 1) return true;
    if (count < 0 && errno == EINTR) continue;
    return false;
  }
}

// Outside text (a database message, a title) may hold control characters that move the cursor or
// reprogram the terminal; they are shown as blanks. Line ends and tabs stay where allowed.
std::string printable(std::string_view text, bool keep_line_ends) {
  std::string result(text);
  for (char& c : result) {
    const unsigned char byte = static_cast<unsigned char>(c);
    const bool line_end = c == '\n' || c == '\t';
    if ((byte < 0x20 || byte == 0x7f) && !(keep_line_ends && line_end)) c = ' ';
  }
  return make_valid_utf8(result);
}

// The text with the prefix in front of each of its lines.
std::string each_line(const std::string& prefix, const std::string& text) {
  if (prefix.empty()) return text;
  std::string result = prefix;
  for (size_t at = 0; at < text.size(); ++at) {
    result.push_back(text[at]);
    if (text[at] == '\n' && at + 1 < text.size()) result += prefix;
  }
  return result;
}

class TerminalConsole : public Console {
 public:
  // A descriptor that is no terminal now never becomes one (this program never reopens them), so only a
  // terminal is asked again at each use: an unattended run polls after every row of every loop.
  TerminalConsole(int input_fd, int output_fd)
      : in_(input_fd),
        out_(output_fd),
        in_terminal_(isatty(input_fd) == 1),
        out_terminal_(isatty(output_fd) == 1) {}
  // Leaves the cursor below the status line, so what follows at the end does not overwrite it.
  ~TerminalConsole() override { end_status_line(); }

  void error_box(const std::string& text) override {
    end_status_line();
    const bool attended = in_terminal_ && usable_terminal(in_);
    // Keys typed before the box appeared are not its OK.
    if (attended) discard_input();
    write_all(out_,
              each_line(journal_prefix(out_, Priority::Error), "Quorbela: " + printable(text, true) + "\n"));
    if (!attended) return;
    char byte = 0;
    while (read_byte(in_, byte) && byte != '\n' && byte != '\r') {
    }
  }

  void message_line(const std::string& text) override { line(Priority::Warning, text); }

  void info_line(const std::string& text) override { line(Priority::Info, text); }

  bool question_box(const std::string& question) override {
    if (!in_terminal_ || !usable_terminal(in_)) return false;
    end_status_line();
    // Keys typed before the question appeared (the rest of the keys around the Escape) are not its answer.
    discard_input();
    write_all(out_, "Quorbela: " + printable(question, false) + " ");
    char answer = 0;
    if (!read_byte(in_, answer)) {
      write_all(out_, "\n");
      return false;
    }
    termios mode{};
    const bool line_mode = tcgetattr(in_, &mode) != 0 || (mode.c_lflag & ICANON) != 0;
    if (line_mode) {
      // The line was echoed by the terminal; the rest of it up to Enter belongs to this answer.
      char byte = answer;
      while (byte != '\n' && read_byte(in_, byte)) {
      }
    } else {
      // One key is the answer; without the terminal's echo it is shown here.
      const unsigned char shown = static_cast<unsigned char>(answer);
      const bool echoed = (mode.c_lflag & ECHO) != 0;
      write_all(out_,
                !echoed && shown >= 0x20 && shown < 0x7f ? std::string(1, answer) + "\n" : std::string("\n"));
    }
    return answer == 'S' || answer == 's';
  }

  void status_message(const std::string& text) override {
    if (!out_terminal_ || !usable_terminal(out_)) return;
    std::string line = printable(trim_right(text), false);
    // A line longer than the terminal would wrap, and the next message could no longer replace it.
    winsize size{};
    if (ioctl(out_, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) line = cut(line, size.ws_col - 1u);
    write_all(out_, "\r" + line + "\x1b[K");
    status_shown_ = true;
  }

  void status_end() override { end_status_line(); }

  bool escape_pending() override {
    if (!in_terminal_ || !usable_terminal(in_)) return false;
    read_available();
    if (pending_.empty()) return false;
    return take_key();
  }

 private:
  void line(Priority priority, const std::string& text) {
    end_status_line();
    write_all(out_,
              journal_prefix(out_, priority) + "Quorbela: " + trim_right(printable(text, false)) + "\n");
  }

  void end_status_line() {
    if (!status_shown_) return;
    write_all(out_, "\n");
    status_shown_ = false;
  }

  void discard_input() {
    pending_.clear();
    tcflush(in_, TCIFLUSH);
  }

  // Appends the bytes that are already there; never waits.
  void read_available() {
    pollfd request{in_, POLLIN, 0};
    if (poll(&request, 1, 0) <= 0 || (request.revents & POLLIN) == 0) return;
    char buffer[256];
    const ssize_t count = read(in_, buffer, sizeof buffer);
    if (count > 0) pending_.append(buffer, static_cast<size_t>(count));
  }

  // Removes one key press from the front of the pending bytes; true when it was the Escape key itself.
  bool take_key() {
    if (pending_[0] != kEscape) {
      pending_.erase(0, char_bytes(pending_, 0));
      return false;
    }
    // The tail of a key's escape sequence may arrive a moment after its ESC.
    if (pending_.size() == 1) read_available();
    if (pending_.size() == 1 || pending_[1] == kEscape) {
      pending_.erase(0, 1);
      return true;
    }
    size_t length = 0;
    if (pending_[1] == '[') {
      // CSI: parameter and intermediate bytes, then one final byte (arrows, Home, F5...).
      length = 2;
      while (length < pending_.size() && pending_[length] >= 0x20 && pending_[length] <= 0x3f) ++length;
      if (length < pending_.size() && pending_[length] >= 0x40 && pending_[length] <= 0x7e) ++length;
    } else if (pending_[1] == 'O') {
      // SS3: one more byte (F1-F4, arrows in application mode).
      length = pending_.size() < 3 ? pending_.size() : 3;
    } else {
      // Alt and a key.
      length = 1 + char_bytes(pending_, 1);
    }
    pending_.erase(0, length);
    return false;
  }

  int in_;
  int out_;
  bool in_terminal_;
  bool out_terminal_;
  bool status_shown_ = false;
  std::string pending_;  // bytes read by the key poll and not yet taken as key presses
};

// The terminal mode found at start, put back at exit and on a termination signal.
termios saved_mode;
bool mode_changed = false;

void restore_and_reraise(int signal_number) {
  // Only async-signal-safe calls here; SA_RESETHAND has put back the default action, which the raised
  // signal takes as soon as this handler returns.
  restore_console_mode();
  raise(signal_number);
}

void restore_on_signal(int signal_number) {
  struct sigaction previous {};
  if (sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = restore_and_reraise;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

std::string journal_prefix(int fd, Priority priority) {
  const char* stream = std::getenv("JOURNAL_STREAM");
  unsigned long long device = 0;
  unsigned long long inode = 0;
  char rest = 0;
  if (stream == nullptr || std::sscanf(stream, "%llu:%llu%c", &device, &inode, &rest) != 2) return "";
  struct stat status {};
  if (fstat(fd, &status) != 0 || status.st_dev != device || status.st_ino != inode) return "";
  return "<" + std::to_string(static_cast<int>(priority)) + ">";
}

std::unique_ptr<Console> make_terminal_console(int input_fd, int output_fd) {
  return std::make_unique<TerminalConsole>(input_fd, output_fd);
}

void restore_console_mode() {
  if (mode_changed) tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
}

void console_start() {
  static bool started = false;
  if (started) return;
  started = true;
  if (!usable_terminal(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_mode) != 0) return;
  termios mode = saved_mode;
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  // The way back is in place before the mode changes (a signal left ignored, as under nohup, stays so).
  mode_changed = true;
  std::atexit(restore_console_mode);
  restore_on_signal(SIGINT);
  restore_on_signal(SIGTERM);
  restore_on_signal(SIGHUP);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) mode_changed = false;
}

}  // namespace tenvo
