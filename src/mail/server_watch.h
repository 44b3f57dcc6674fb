// The mail server as a run has met it: after "SMTP-DESISTIR" mails in a row (0 never) that failed
// without a reply of the server (it could not be reached, did not answer in time, TLS failed), no later
// mail of the run contacts it. A mail that goes, or any reply of the server, ends such a series; a mail
// refused before any connection neither counts nor ends it.
#pragma once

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
};

}  // namespace tenvo
