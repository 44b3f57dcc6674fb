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
  std::string command = "MAIL FROM:<" + form.sender + ">";
  if (extensions.size) command += " SIZE=" + std::to_string(form.message.size());
  if (extensions.smtputf8 && submission.utf8) command += " SMTPUTF8";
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
  queue(command + "\r\n");
  due_.push_back(Step::Mail);
  // With PIPELINING the envelope goes in one piece, and the message with the QUIT after it: a round trip
  // for each instead of one per command. The replies are still taken one by one, in order.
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
  outcome_ = {code, text, from_server};
  outcome_known_ = true;
}

void MailTransaction::start_quit() {
  if (quit_sent_) return;
  quit_sent_ = true;
  queue("QUIT\r\n");
  due_.push_back(Step::Quit);
}

void MailTransaction::send_recipient_or_data() {
  if (recipient_ < recipients_.size()) {
    queue("RCPT TO:<" + recipients_[recipient_++] + ">\r\n");
    due_.push_back(Step::Recipient);
    return;
  }
  queue("DATA\r\n");
  due_.push_back(Step::Data);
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
    case Step::Recipient:
      if (outcome_known_) return;
      if (code / 100 != 2) {
        fail(code,
             std::string(step == Step::Mail ? "MAIL" : "RCPT") + " failed: " + std::to_string(code) + reply,
             true);
        if (!pipelining_) start_quit();
        return;
      }
      if (!pipelining_) send_recipient_or_data();
      return;
    case Step::Data:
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
      due_.push_back(Step::Message);
      if (pipelining_) start_quit();
      return;
    case Step::Message:
      if (code != 250) {
        fail(code, std::string(curl_easy_strerror(CURLE_WEIRD_SERVER_REPLY)) + reply, true);
      } else {
        fail(0, curl_easy_strerror(CURLE_OK), false);
      }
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
      fail(CURLE_OPERATION_TIMEDOUT, "Operation timed out: no reply of the mail server in time", false);
      if (!quit_sent_) {
        queue("QUIT\r\n");
        write_out();
      }
      over_ = true;
      break;
    }
    if (!write_out()) {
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
      // outcome, a server that closes without answering QUIT changes nothing).
      fail(CURLE_RECV_ERROR, curl_easy_strerror(CURLE_RECV_ERROR), false);
      over_ = true;
    }
    break;
  }
  return over_;
}

}  // namespace tenvo::smtp
