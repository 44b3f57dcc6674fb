#include "mail/server_watch.h"

#include <algorithm>

namespace tenvo {

namespace {

// Added to the error text of a mail not offered to a server that the run has given up on.
constexpr char kGivenUpNote[] = " (não enviado: servidor de e-mail indisponível)";
// The code of a log in that this end refused after the server's EHLO reply, as the server offers no
// STARTTLS where SMTP-TLS asks for it. The server did answer: the note says what it lacks.
constexpr int kTlsRefusedCode = 64;
constexpr char kTlsRefusedNote[] = " (não enviado: o servidor de e-mail não oferece STARTTLS)";
// Added to the error text of a mail not offered once the server refused the log in: trying the same
// credentials for every letter would only risk the account being locked.
constexpr char kLoginRefusedNote[] = " (não enviado: login recusado)";
constexpr int kClosingCode = 421;
constexpr auto kLongestPause = std::chrono::seconds(60);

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

void ServerWatch::new_pass() {
  given_up_ = false;
  failures_in_a_row_ = 0;
}

void ServerWatch::refuse_login(int code, const std::string& text) {
  if (login_refused_) return;
  login_refused_ = true;
  refused_login_code_ = code;
  refused_login_text_ = text;
}

std::string ServerWatch::login_refused_text() const {
  return refused_login_text_ + kLoginRefusedNote;
}

void ServerWatch::ended(int code, std::chrono::steady_clock::time_point now) {
  if (code == 0) {
    next_pause_ = std::chrono::seconds(1);
  } else if (code == kClosingCode) {
    paused_until_ = std::max(paused_until_, now + next_pause_);
    next_pause_ = std::min<std::chrono::steady_clock::duration>(next_pause_ * 2, kLongestPause);
  }
}

std::chrono::steady_clock::duration ServerWatch::paused(std::chrono::steady_clock::time_point now) const {
  return paused_until_ > now ? paused_until_ - now : std::chrono::steady_clock::duration::zero();
}

std::string ServerWatch::given_up_text() const {
  return last_text_ + (last_code_ == kTlsRefusedCode ? kTlsRefusedNote : kGivenUpNote);
}

}  // namespace tenvo
