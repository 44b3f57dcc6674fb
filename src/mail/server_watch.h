// The mail server as a run has met it: after "SMTP-DESISTIR" mails in a row (0 never) that failed
// without a reply of the server (it could not be reached, did not answer in time, TLS failed), no later
// mail of the pass contacts it. A mail that goes, or any reply of the server, ends such a series; a mail
// refused before any connection neither counts nor ends it. Once the server refused the log in, no later
// mail of the run contacts it at all; after a 421 the next mail waits a while.
#pragma once

#include <chrono>
#include <string>

#include "smtp/server.h"

namespace tenvo {

class ServerWatch {
 public:
  explicit ServerWatch(int give_up_after) : give_up_after_(give_up_after) {}

  // Counts the outcome (and its error text) of one mail the server was asked to take, in the order the
  // caller handed the mails over.
  void count(const smtp::StepResult& outcome, const std::string& text);
  // Whether a mail of the run had a reply of the server and none failed without one since.
  bool answering() const { return answered_ && failures_in_a_row_ == 0; }
  // Whether the run has given up on the server.
  bool given_up() const { return given_up_; }
  // A further pass over the mails put off: a server given up on is contacted again.
  void new_pass();

  // The server refused the log in (code and error text of that mail): no later mail contacts it.
  void refuse_login(int code, const std::string& text);
  bool login_refused() const { return login_refused_; }
  // The code and error text a mail not offered gets once the server refused the log in.
  int refused_login_code() const { return refused_login_code_; }
  std::string login_refused_text() const;

  // A mail's delivery ended with this code at `now`: a 421 ("closing") holds the next mail back, one
  // second the first time and twice as long each time after, up to a minute; a mail that went starts
  // the doubling over.
  void ended(int code, std::chrono::steady_clock::time_point now);
  // How long the next mail is still held back after a 421; zero when it may go.
  std::chrono::steady_clock::duration paused(std::chrono::steady_clock::time_point now) const;
  // The code and error text a mail not offered gets once the run has given up: the last failure's, with
  // a note that the mail was not offered (the server is unavailable, or offers no STARTTLS).
  int last_code() const { return last_code_; }
  std::string given_up_text() const;

 private:
  int give_up_after_;
  bool answered_ = false;
  int failures_in_a_row_ = 0;
  int last_code_ = 0;
  std::string last_text_;
  bool given_up_ = false;
  bool login_refused_ = false;
  int refused_login_code_ = 0;
  std::string refused_login_text_;
  std::chrono::steady_clock::duration next_pause_ = std::chrono::seconds(1);
  std::chrono::steady_clock::time_point paused_until_{};
};

}  // namespace tenvo
