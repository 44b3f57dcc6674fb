// A scripted SMTP server that keeps every byte its clients send, for tests where the wire itself is what
// matters (whether a command went at all, in clear or not). It listens on any address of the machine,
// not only on the loopback interface, answers the plain dialogue with fixed replies, and can stop
// answering once a message's data is in. A thread of the test process; stopped by the destructor.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tenvo::test {

struct RawSmtpSinkOptions {
  // Numeric IPv4 or IPv6 address to listen on; the port is a free one.
  std::string address = "127.0.0.1";
  // The EHLO reply's extension lines (STARTTLS is never really offered: the sink speaks no TLS).
  std::vector<std::string> extensions = {"AUTH PLAIN LOGIN", "8BITMIME"};
  // SMTPUTF8 offered after the extensions above.
  bool smtputf8 = true;
  // After the data of a message, never answer again: the client is left waiting for the reply to the
  // message and to anything it sends after it, until it closes the connection.
  bool stall_after_data = false;
};

class RawSmtpSink {
 public:
  // Listens before it returns; throws std::runtime_error when the address cannot be bound.
  explicit RawSmtpSink(RawSmtpSinkOptions options = {});
  ~RawSmtpSink();
  RawSmtpSink(const RawSmtpSink&) = delete;
  RawSmtpSink& operator=(const RawSmtpSink&) = delete;

  const std::string& address() const { return options_.address; }
  int port() const { return port_; }

  // Every byte each connection sent, in the order the connections came, so far (open ones included).
  std::vector<std::string> received() const;
  // Waits until at least n connections have been closed by the client (at most timeout_seconds; then a
  // test failure) and returns what those sent, in the order they were closed.
  std::vector<std::string> wait_for_closed(std::size_t n, int timeout_seconds = 60) const;

 private:
  struct Connection;
  void accept_loop();
  void serve(Connection& connection);

  RawSmtpSinkOptions options_;
  int port_ = 0;
  int listener_ = -1;
  int wake_[2] = {-1, -1};  // written by the destructor: every loop of the sink ends
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::vector<std::string> closed_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace tenvo::test
