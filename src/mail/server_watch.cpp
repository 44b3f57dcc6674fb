#include "mail/server_watch.h"

namespace tenvo {

namespace {

// Added to the error text of a mail not offered to a server that the run has given up on.
constexpr char kGivenUpNote[] = " (não enviado: servidor de e-mail indisponível)";
// The code of a log in that this end refused after the server's EHLO reply, as the server offers no
// STARTTLS where SMTP-TLS asks for it. The server did answer: the note says what it lacks.
constexpr int kTlsRefusedCode = 64;
constexpr char kTlsRefusedNote[] = " (não enviado: o servidor de e-mail não oferece STARTTLS)";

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
  return last_text_ + (last_code_ == kTlsRefusedCode ? kTlsRefusedNote : kGivenUpNote);
}

}  // namespace tenvo
