// The scripted console of the tests.
#include "support/fake_console.h"

#include <unistd.h>

#include <memory>

namespace tenvo {

void FakeConsole::error_box(const std::string& text) {
  error_boxes.push_back(text);
}

void FakeConsole::message_line(const std::string& text) {
  message_lines.push_back(text);
}

bool FakeConsole::question_box(const std::string& question) {
  questions.push_back(question);
  if (answers_.empty()) return false;
  const bool yes = answers_.front();
  answers_.pop_front();
  return yes;
}

void FakeConsole::status_message(const std::string& text) {
  status_messages.push_back(text);
}

bool FakeConsole::escape_pending() {
  ++polls;
  // A poll scripted by number returns before the run is touched, so after escape_at_poll(1) and
  // escape_next_polls(1) both polls 1 and 2 see Escape.
  if (escape_polls_.erase(polls) > 0) return true;
  if (escape_run_ > 0) {
    --escape_run_;
    return true;
  }
  return false;
}

namespace {

Console* installed = nullptr;

}  // namespace

Console& console() {
  static const std::unique_ptr<Console> terminal = make_terminal_console(STDIN_FILENO, STDERR_FILENO);
  return installed != nullptr ? *installed : *terminal;
}

// previous_ is read through console() before the body changes the pointer, so an outermost guard
// keeps the terminal console, and nested guards restore correctly only when destroyed in reverse
// order.
ConsoleGuard::ConsoleGuard(Console& replacement) : previous_(&console()) {
  installed = &replacement;
}

ConsoleGuard::~ConsoleGuard() {
  installed = previous_;
}

}  // namespace tenvo
