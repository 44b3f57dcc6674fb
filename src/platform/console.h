// The person at the machine: error box, Yes/No question, one-line status message and the read of a
// pending key press. Everything the program shows or asks goes through the current console, which tests
// replace with a scripted double.
#pragma once

#include <memory>
#include <string>

namespace tenvo {

class Console {
 public:
  virtual ~Console() = default;
  // Shows "Quorbela: " and the text; waits for Enter only when someone can answer (a terminal).
  virtual void error_box(const std::string& text) = 0;
  // Asks a Yes/No question; true for Yes. No is the answer when nobody is there.
  virtual bool question_box(const std::string& question) = 0;
  // Shows "Quorbela: " and the text as one line (a warning, a message of the database server); never
  // waits.
  virtual void message_line(const std::string& text) = 0;
  // Shows "Quorbela: " and the text as one line of information (a notice of the database server); never
  // waits. Without its own way to show it, the console shows it as message_line.
  virtual void info_line(const std::string& text) { message_line(text); }
  // Replaces the one status line; never waits.
  virtual void status_message(const std::string& text) = 0;
  // Ends the status line when one is shown, so that what is written next (also on another stream of
  // the same terminal) starts on a line of its own; never waits.
  virtual void status_end() {}
  // Takes one pending key press without waiting; true when it was Escape.
  virtual bool escape_pending() = 0;
};

// The journal's priorities of what the program writes to standard error.
enum class Priority { Error = 3, Warning = 4, Info = 6 };

// "<3>", "<4>" or "<6>" when descriptor fd is the journal's stream (systemd names that stream's device
// and inode in JOURNAL_STREAM), so the journal files each line so prefixed under that priority; empty
// otherwise. Every line written there starts with it.
std::string journal_prefix(int fd, Priority priority);

// A terminal console on the given descriptors (the program's has standard input and standard error);
// tests hand it a pseudo-terminal or a pipe.
std::unique_ptr<Console> make_terminal_console(int input_fd, int output_fd);
// Puts the terminal into the mode the key poll needs (no echo, no line buffering) when standard input is
// a terminal, and restores it at exit and on the usual termination signals. Safe to call more than once.
void console_start();
// Puts back the terminal mode console_start found; async-signal-safe, for a handler that ends the
// program. Does nothing when the mode was not changed.
void restore_console_mode();

}  // namespace tenvo
