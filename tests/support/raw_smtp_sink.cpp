/*
 * Plays the server side of an SMTP dialogue and records the raw bytes of each connection. One
 * thread accepts, and each connection gets its own thread, which reads chunks, stores them and
 * answers line by line. The connection list and the records are shared with the test under one
 * mutex, and a condition variable announces changes. One byte in the wake pipe ends all the
 * threads, which are joined before any descriptor is closed.
 */
#include "support/raw_smtp_sink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace tenvo::test {

// The descriptor stays open until the sink's destructor closes it; bytes is read and written under
// the sink's mutex.
struct RawSmtpSink::Connection {
  int fd = -1;
  std::string bytes;  // all the client sent
};

namespace {

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool send_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a client that has
    // gone into a false result instead of a SIGPIPE.
    const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

RawSmtpSink::RawSmtpSink(RawSmtpSinkOptions options) : options_(std::move(options)) {
  sockaddr_storage address{};
  socklen_t length = 0;
  // Both pointers view the same zeroed storage, filled as whichever family parses. The port stays
  // 0, so the kernel picks a free one and getsockname reads it back.
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (inet_pton(AF_INET, options_.address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    length = sizeof *v4;
  } else if (inet_pton(AF_INET6, options_.address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    length = sizeof *v6;
  } else {
    throw std::runtime_error("raw SMTP sink: not a numeric address: " + options_.address);
  }
  listener_ = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      pipe2(wake_, O_CLOEXEC) != 0) {
    // Taken before close, which may change errno. The destructor does not run when a constructor
    // throws, so the listener is closed here.
    const std::string why = std::strerror(errno);
    if (listener_ >= 0) close(listener_);
    throw std::runtime_error("raw SMTP sink: cannot listen on " + options_.address + ": " + why);
  }
  port_ = ntohs(address.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
  // Started last, when the descriptors and the port it may rely on are set.
  acceptor_ = std::thread([this] { accept_loop(); });
}

RawSmtpSink::~RawSmtpSink() {
  const char stop = 'x';
  // Nobody reads this byte, so the pipe stays readable and each thread's poll sees it. The
  // acceptor is joined first because it alone adds to threads_.
  if (::write(wake_[1], &stop, 1) < 0) ADD_FAILURE() << "raw SMTP sink: cannot stop";
  acceptor_.join();
  for (std::thread& thread : threads_) thread.join();
  for (const auto& connection : connections_) {
    if (connection->fd >= 0) close(connection->fd);
  }
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
}

void RawSmtpSink::accept_loop() {
  while (true) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    // Each connection is held by pointer, so the reference given to its thread stays valid when
    // the vector grows.
    connections_.push_back(std::make_unique<Connection>());
    Connection& connection = *connections_.back();
    connection.fd = fd;
    threads_.emplace_back([this, &connection] { serve(connection); });
  }
}

void RawSmtpSink::serve(Connection& connection) {
  bool stalled = false;
  bool in_data = false;
  bool open = send_all(connection.fd, "220 sink ESMTP ready\r\n");
  std::string pending;  // bytes of a line not yet complete
  // Reads a chunk into the record; false when the client closed or the sink stops.
  const auto read_more = [&] {
    // Waits for the client or the stop byte, and stopping wins when both are ready. Bytes are
    // recorded before they are parsed, so an unfinished line is kept too.
    pollfd fds[2] = {{connection.fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    while (poll(fds, 2, -1) < 0) {
      if (errno != EINTR) return false;
    }
    if (fds[1].revents != 0) return false;
    char buffer[4096];
    const ssize_t n = ::recv(connection.fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    connection.bytes.append(buffer, static_cast<size_t>(n));
    pending.append(buffer, static_cast<size_t>(n));
    changed_.notify_all();
    return true;
  };
  while (open) {
    // Takes one complete line at a time, so commands sent together in one chunk are answered in
    // order.
    const size_t end = pending.find("\r\n");
    if (end == std::string::npos) {
      open = read_more();
      continue;
    }
    const std::string line = pending.substr(0, end);
    pending.erase(0, end + 2);
    // Once stalled, lines are dropped without a reply; their bytes are already in the record.
    if (stalled) continue;
    if (in_data) {
      // Only a lone dot ends the data; a text line starting with a dot arrives doubled, as "..",
      // and does not match.
      if (line != ".") continue;
      in_data = false;
      stalled = options_.stall_after_data;
      if (!stalled) open = send_all(connection.fd, "250 2.0.0 queued\r\n");
      continue;
    }
    const std::string verb = upper(line.substr(0, line.find(' ')));
    // The reply to any verb without a branch below, such as MAIL, RCPT or RSET.
    std::string reply = "250 2.0.0 ok\r\n";
    if (verb == "EHLO") {
      // Every line but the last has a hyphen after the code. The default options give "250-sink",
      // "250-AUTH PLAIN LOGIN", "250-8BITMIME" and "250 SMTPUTF8".
      std::vector<std::string> lines = options_.extensions;
      if (options_.smtputf8) lines.push_back("SMTPUTF8");
      reply = lines.empty() ? "250 sink\r\n" : "250-sink\r\n";
      for (size_t k = 0; k < lines.size(); ++k)
        reply += (k + 1 < lines.size() ? "250-" : "250 ") + lines[k] + "\r\n";
    } else if (verb == "AUTH") {
      // PLAIN with its initial response, or LOGIN and PLAIN asking for what is missing.
      const std::string rest = upper(line.size() > 5 ? line.substr(5) : "");
      // "AUTH LOGIN" needs two answers, or one if the user name came with it; "AUTH PLAIN" needs
      // one, or none with an initial response. What the client answers is not checked.
      int questions = rest.rfind("LOGIN", 0) == 0 ? (rest.find(' ') == std::string::npos ? 2 : 1)
                                                  : (rest.find(' ') == std::string::npos ? 1 : 0);
      for (; open && questions > 0; --questions) {
        open = send_all(connection.fd, "334 \r\n");
        while (open && pending.find("\r\n") == std::string::npos) open = read_more();
        if (open) pending.erase(0, pending.find("\r\n") + 2);
      }
      reply = "235 2.7.0 Authentication successful\r\n";
    } else if (verb == "DATA") {
      in_data = true;
      reply = "354 End data with <CR><LF>.<CR><LF>\r\n";
    } else if (verb == "QUIT") {
      send_all(connection.fd, "221 2.0.0 bye\r\n");
      break;
    } else if (verb == "STARTTLS") {
      reply = "454 4.7.0 TLS not available\r\n";
    }
    if (open) open = send_all(connection.fd, reply);
  }
  // Waits for the client to close, so that what it sent last is kept and the close is its own.
  while (read_more()) {
  }
  // Reached when the client closes and also when the sink stops, so closed_ is in order of ending,
  // not of arrival.
  std::lock_guard<std::mutex> lock(mutex_);
  closed_.push_back(connection.bytes);
  changed_.notify_all();
}

std::vector<std::string> RawSmtpSink::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> all;
  for (const auto& connection : connections_) all.push_back(connection->bytes);
  return all;
}

std::vector<std::string> RawSmtpSink::wait_for_closed(std::size_t n, int timeout_seconds) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The wait releases the mutex, so the connection threads can go on recording. After a timeout
  // the shorter list is still returned.
  if (!changed_.wait_for(lock, std::chrono::seconds(timeout_seconds), [&] { return closed_.size() >= n; })) {
    ADD_FAILURE() << "raw SMTP sink: " << closed_.size() << " of " << n << " connections closed after "
                  << timeout_seconds << " s";
  }
  return closed_;
}

}  // namespace tenvo::test
