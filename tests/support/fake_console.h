// A scripted console for tests: it records every error box, question and status message, answers
// questions from a queue, and makes chosen key polls see Escape. ConsoleGuard installs it for a scope.
//
//   FakeConsole fake;
//   fake.escape_at_poll(3);   // the third call of escape_pending() sees Escape
//   fake.answer(true);        // the first question is answered Yes
//   ConsoleGuard guard(fake);
//   ... run the code under test ...
//   EXPECT_EQ(fake.questions, std::vector<std::string>{"Cancelar o programa? (S/N)"});
#pragma once

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "platform/console.h"

namespace tenvo {

class FakeConsole : public Console {
 public:
  // What the code under test showed and asked, in order.
  std::vector<std::string> error_boxes;
  std::vector<std::string> questions;
  std::vector<std::string> message_lines;
  std::vector<std::string> status_messages;
  // Calls of escape_pending() so far; poll numbers count from 1.
  int polls = 0;

  // Poll number n (counted from 1 over the fake's life) sees Escape.
  void escape_at_poll(int n) { escape_polls_.insert(n); }
  // Each of the next k polls sees Escape.
  void escape_next_polls(int k) { escape_run_ += k; }
  // Queues the answer to the next question not yet answered; an unscripted question is answered No.
  void answer(bool yes) { answers_.push_back(yes); }
  // Queued answers that no question has taken yet.
  size_t answers_left() const { return answers_.size(); }

  void error_box(const std::string& text) override;
  bool question_box(const std::string& question) override;
  void message_line(const std::string& text) override;
  void status_message(const std::string& text) override;
  bool escape_pending() override;

 private:
  std::set<int> escape_polls_;
  int escape_run_ = 0;
  std::deque<bool> answers_;
};

// The console that the in-process tests' data layer and procedures show their boxes on (db_test.h
// forwards to it): a terminal console on standard input and standard error unless a guard installed
// another one.
Console& console();

// Installs a console for its lifetime and puts the one used before back on destruction.
class ConsoleGuard {
 public:
  explicit ConsoleGuard(Console& replacement);
  ~ConsoleGuard();
  ConsoleGuard(const ConsoleGuard&) = delete;
  ConsoleGuard& operator=(const ConsoleGuard&) = delete;

 private:
  Console* previous_;
};

}  // namespace tenvo
