#include "smtp/transaction.h"

#include <algorithm>
#include <cstdlib>

namespace tenvo::smtp {

namespace {

// The message as it travels after DATA: a line starting with a dot gets another, and the end of data
// follows (after a line end of its own when the message does not end with one).
std::string data_of(const std::string& message) {
  std::string data;
  data.reserve(message.size() + message.size() / 64 + 5);
  bool line_start = true;
  for (char c : message) {
    if (line_start && c == '.') data.push_back('.');
    data.push_back(c);
    line_start = c == '\n';
  }
  const bool ends_with_line = message.size() >= 2 && message.compare(message.size() - 2, 2, "\r\n") == 0;
  data += ends_with_line || message.empty() ? ".\r\n" : "\r\n.\r\n";
  return data;
}

}  // namespace

MailTransaction::MailTransaction(CURL* connection, const ServerExtensions& extensions,
                                 const Submission& submission, std::chrono::steady_clock::time_point deadline)
    : connection_(connection), deadline_(deadline), pipelining_(extensions.pipelining) {
  const MailForm& form = submission.form_for(extensions.smtputf8);
  recipients_ = form.recipients;
  data_ = data_of(form.message);
  curl_easy_getinfo(connection_, CURLINFO_ACTIVESOCKET, &socket_);
  mail_command_ = "MAIL FROM:<" + form.sender + ">";
  if (extensions.size) mail_command_ += " SIZE=" + std::to_string(form.message.size());
  if (extensions.smtputf8 && submission.utf8) mail_command_ += " SMTPUTF8";
  if (socket_ == CURL_SOCKET_BAD) {
    fail(CURLE_SEND_ERROR, "Connection died before the mail transaction", false);
    over_ = true;
    return;
  }
  if (!extensions.smtputf8 && !submission.ascii_refusal.empty()) {
    // The server answered its EHLO: this is no transport failure, and the mail would fail again.
    fail(kNeedsSmtpUtf8Result, submission.ascii_refusal, true);
    start_quit();
    return;
  }
  begin_envelope();
}

// With PIPELINING the envelope goes in one piece, and the message with the QUIT after it: a round trip
// for each instead of one per command. The replies are still taken one by one, in order.
void MailTransaction::begin_envelope() {
  queue(mail_command_ + "\r\n");
  due_.push_back(Step::Mail);
  recipient_ = 0;
  answered_ = 0;
  mail_taken_ = false;
  accepted_.clear();
  deferred_.clear();
  refused_ = 0;
  if (!pipelining_) return;
  for (const std::string& recipient : recipients_) {
    queue("RCPT TO:<" + recipient + ">\r\n");
    due_.push_back(Step::Recipient);
  }
  recipient_ = recipients_.size();
  queue("DATA\r\n");
  due_.push_back(Step::Data);
}

long long MailTransaction::ms_left() const {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now())
          .count();
  return std::max<long long>(left, 0);
}

void MailTransaction::queue(const std::string& bytes) {
  if (sent_ == outbox_.size()) {
    if (data_end_ != 0) data_end_sent_ = true;
    data_end_ = 0;
    outbox_.clear();
    sent_ = 0;
  }
  outbox_ += bytes;
}

bool MailTransaction::write_out() {
  while (sent_ < outbox_.size()) {
    size_t n = 0;
    const CURLcode result = curl_easy_send(connection_, outbox_.data() + sent_, outbox_.size() - sent_, &n);
    if (result == CURLE_AGAIN) return true;
    if (result != CURLE_OK) return false;
    sent_ += n;
    if (data_end_ != 0 && sent_ >= data_end_) {
      data_end_sent_ = true;
      data_end_ = 0;
    }
  }
  return true;
}

bool MailTransaction::read_in() {
  char buffer[4096];
  for (;;) {
    size_t n = 0;
    const CURLcode result = curl_easy_recv(connection_, buffer, sizeof buffer, &n);
    if (result == CURLE_AGAIN) return true;
    if (result != CURLE_OK || n == 0) return false;
    inbox_.append(buffer, n);
  }
}

bool MailTransaction::take_reply(int& code, std::string& last_line) {
  size_t start = 0;
  for (;;) {
    const size_t end = inbox_.find('\n', start);
    if (end == std::string::npos) return false;
    std::string line = inbox_.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    // "250-..." lines go on; "250 ..." or a bare code ends the reply.
    if (line.size() >= 4 && line[3] == '-') continue;
    code = line.size() >= 3 ? std::atoi(line.substr(0, 3).c_str()) : 0;
    last_line = line;
    inbox_.erase(0, start);
    return true;
  }
}

void MailTransaction::fail(int code, const std::string& text, bool from_server) {
  if (outcome_known_) return;
  outcome_.code = code;
  outcome_.description = text;
  outcome_.from_server = from_server;
  outcome_known_ = true;
}

bool MailTransaction::message_due() const {
  return std::find(due_.begin(), due_.end(), Step::Message) != due_.end();
}

void MailTransaction::start_quit() {
  if (quit_sent_) return;
  quit_sent_ = true;
  queue("QUIT\r\n");
  due_.push_back(Step::Quit);
}

// Without PIPELINING: the next RCPT, or once every recipient has its reply, DATA when any was accepted.
// After a refusal the remaining recipients are still asked, only to learn whether the server refuses
// every one of them; the message then does not go.
void MailTransaction::send_recipient_or_data() {
  if (recipient_ < recipients_.size()) {
    queue("RCPT TO:<" + recipients_[recipient_++] + ">\r\n");
    due_.push_back(Step::Recipient);
    return;
  }
  if (outcome_known_) {
    start_quit();
    return;
  }
  if (accepted_.empty()) {
    fail(deferred_reply_.code, deferred_reply_.description, true);
    start_quit();
    return;
  }
  queue("DATA\r\n");
  due_.push_back(Step::Data);
}

void MailTransaction::note_refusals() {
  outcome_.recipients_refused =
      mail_taken_ && !recipients_.empty() && refused_ == recipients_.size() && outcome_.delivered.empty();
}

// A 2xx takes the recipient into this transaction; a 4xx ("452 too many recipients", a greylisting)
// leaves it for a further one once the message went to those accepted; a 5xx fails the mail.
void MailTransaction::on_recipient_reply(int code, const std::string& reply) {
  if (recipients_.empty()) return;
  const std::string& recipient = recipients_[std::min(answered_, recipients_.size() - 1)];
  ++answered_;
  if (mail_taken_) {
    if (code / 100 == 2) {
      accepted_.push_back(recipient);
    } else if (code / 100 == 4) {
      if (deferred_.empty()) deferred_reply_ = {code, "RCPT failed: " + std::to_string(code) + reply, true};
      deferred_.push_back(recipient);
    } else {
      ++refused_;
      fail(code, "RCPT failed: " + std::to_string(code) + reply, true);
    }
  }
  if (answered_ == recipients_.size()) note_refusals();
  if (!pipelining_) send_recipient_or_data();
}

// The texts are those libcurl gives for the same failures, so that a run log reads alike whichever way
// the mail went. After the first failure the replies still due are only read (a pipelined envelope has
// its RCPT and DATA answered after a refused MAIL), and the transaction ends with its QUIT; a pipelined
// one sends it once DATA has its reply, as the server may then wait for the message instead.
void MailTransaction::on_reply(int code, const std::string& last_line) {
  const std::string reply = " (" + last_line + ")";
  const Step step = due_.front();
  due_.pop_front();
  switch (step) {
    case Step::Mail:
      if (outcome_known_) return;
      if (code / 100 != 2) {
        fail(code, "MAIL failed: " + std::to_string(code) + reply, true);
        if (!pipelining_) start_quit();
        return;
      }
      mail_taken_ = true;
      if (!pipelining_) send_recipient_or_data();
      return;
    case Step::Recipient:
      on_recipient_reply(code, reply);
      return;
    case Step::Data:
      if (!outcome_known_ && accepted_.empty()) {
        // Every recipient was put off: the mail ends with the first of those replies.
        fail(deferred_reply_.code, deferred_reply_.description, true);
      }
      if (outcome_known_) {
        // A server that waits for a message the mail no longer sends drops it when the connection
        // closes without its end.
        if (code == 354) {
          over_ = true;
        } else {
          start_quit();
        }
        return;
      }
      if (code != 354) {
        fail(code, "DATA failed: " + std::to_string(code) + reply, true);
        start_quit();
        return;
      }
      queue(data_);
      data_end_ = outbox_.size();
      due_.push_back(Step::Message);
      if (pipelining_ && deferred_.empty()) start_quit();
      return;
    case Step::Message:
      if (code != 250) {
        fail(code, std::string(curl_easy_strerror(CURLE_WEIRD_SERVER_REPLY)) + reply, true);
        start_quit();
        return;
      }
      outcome_.delivered.insert(outcome_.delivered.end(), accepted_.begin(), accepted_.end());
      if (!deferred_.empty()) {
        // The recipients put off go in a further transaction on the same connection.
        recipients_ = deferred_;
        begin_envelope();
        return;
      }
      fail(0, curl_easy_strerror(CURLE_OK), false);
      start_quit();
      return;
    case Step::Quit:
      over_ = true;
      return;
  }
}

bool MailTransaction::advance() {
  while (!over_) {
    if (ms_left() <= 0) {
      // The message's time is over: whatever was not answered fails, and the connection is closed after
      // a QUIT that is not waited for.
      if (!outcome_known_ && message_due() && data_end_sent_) outcome_.maybe_delivered = true;
      fail(CURLE_OPERATION_TIMEDOUT, "Operation timed out: no reply of the mail server in time", false);
      if (!quit_sent_) {
        queue("QUIT\r\n");
        write_out();
      }
      over_ = true;
      break;
    }
    if (!write_out()) {
      if (!outcome_known_ && message_due() && data_end_sent_) outcome_.maybe_delivered = true;
      fail(CURLE_SEND_ERROR, curl_easy_strerror(CURLE_SEND_ERROR), false);
      over_ = true;
      break;
    }
    const bool open = read_in();
    int code = 0;
    std::string last_line;
    if (!due_.empty() && take_reply(code, last_line)) {
      on_reply(code, last_line);
      continue;
    }
    if (!open) {
      // Closed before the reply: the mail's outcome is libcurl's for a connection lost (after the
      // outcome, a server that closes without answering QUIT changes nothing). Once the message's end
      // went, the server may have taken it.
      if (!outcome_known_ && message_due() && data_end_sent_) outcome_.maybe_delivered = true;
      fail(CURLE_RECV_ERROR, curl_easy_strerror(CURLE_RECV_ERROR), false);
      over_ = true;
    }
    break;
  }
  return over_;
}

}  // namespace tenvo::smtp
