#include "mail/server_watch.h"

namespace tenvo {

namespace {

// Added to the error text of a mail not offered to a server that the run has given up on.
constexpr char kGivenUpNote[] = " (não enviado: servidor de e-mail indisponível)";

}  // namespace

void ServerWatch::count(const smtp::StepResult& outcome, const std::string& text) {
  if (outcome.code == 0 || outcome.from_server) {
    answered_ = true;
    failures_in_a_row_ = 0;
    return;
  }
  ++failures_in_a_row_;
  last_code_ = outcome.code;
  last_text_ = text;
  if (give_up_after_ > 0 && failures_in_a_row_ >= give_up_after_) given_up_ = true;
}

std::string ServerWatch::given_up_text() const {
  return last_text_ + kGivenUpNote;
}

}  // namespace tenvo
