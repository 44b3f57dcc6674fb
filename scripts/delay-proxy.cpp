// delay-proxy: a TCP relay for the benchmark that puts a fixed one-way delay between its clients and one
// target, as if the target stood that far away on a network.
//
//   delay-proxy --target ADDRESS:PORT --delay-ms MS [--listen ADDRESS:PORT] [--ready-file PATH]
//
// Addresses are numeric (no name lookup); IPv6 ones go in brackets. The proxy listens on --listen
// (default 127.0.0.1:0, a free port), prints the port on a line of standard output once it accepts
// connections and, with --ready-file, writes the same line into that file (into a FIFO as is, into a
// regular file by renaming a complete one into place). SIGTERM or SIGINT ends it: open connections are
// cut, and it exits with status 0.
//
// Every chunk of bytes read from one side is written to the other MS milliseconds after it arrived, in
// order, so the delay is a latency and not a limit on throughput (up to 8 MiB wait in each direction,
// a window far larger than a benchmark fills). An end of stream travels the same way. A new connection
// reaches the target three one-way delays after the proxy accepted it (the handshake's round trip, then
// the client's first packet), so the first reply arrives two round trips after connecting, as it would
// over a network. A reset or a failed write on either side cuts both.
//
// Build: g++ -std=c++20 -O2 -pthread -o delay-proxy scripts/delay-proxy.cpp
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadSize = 64 * 1024;
constexpr std::size_t kLaneLimit = 8 * 1024 * 1024;
// A thread woken by the kernel's timer runs some tens of microseconds late, more after a long sleep;
// the writer sleeps until this much before a chunk's time and spins the rest.
constexpr auto kSpin = std::chrono::microseconds(150);

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "delay-proxy: %s\n", what.c_str());
  std::exit(2);
}

// "ADDRESS:PORT" or "[ADDRESS]:PORT", numeric only.
sockaddr_storage parse_address(const std::string& text, socklen_t& length) {
  std::string host, port;
  if (!text.empty() && text[0] == '[') {
    auto close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      fail("not an address: " + text);
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    auto colon = text.rfind(':');
    if (colon == std::string::npos) fail("not an address: " + text);
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
    fail("not a numeric address: " + text);
  }
  sockaddr_storage address{};
  std::memcpy(&address, found->ai_addr, found->ai_addrlen);
  length = found->ai_addrlen;
  freeaddrinfo(found);
  return address;
}

// No coalescing of small writes, and the kernel's arrival time on every read.
void set_options(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
}

// Reads like recv and tells when the kernel received the last of the bytes, so the time the reading
// thread took to wake up counts as part of the delay. Without a usable stamp: now.
ssize_t receive(int fd, std::vector<char>& buffer, Clock::time_point& arrived) {
  iovec io{buffer.data(), buffer.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t n = recvmsg(fd, &message, 0);
  arrived = Clock::now();
  if (n <= 0) return n;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
    timespec stamp, wall;
    std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
    clock_gettime(CLOCK_REALTIME, &wall);
    auto age = std::chrono::seconds(wall.tv_sec - stamp.tv_sec) +
               std::chrono::nanoseconds(wall.tv_nsec - stamp.tv_nsec);
    // The stamp is wall-clock time: a clock step must not move a chunk by more than a wake-up's worth.
    if (age > Clock::duration::zero() && age < std::chrono::milliseconds(5)) arrived -= age;
  }
  return n;
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

struct Chunk {
  Clock::time_point due;
  std::vector<char> bytes;  // empty: the end of the stream
};

// One direction of a connection: chunks waiting for their time.
struct Lane {
  std::deque<Chunk> chunks;
  std::size_t queued = 0;
};

struct Proxy;

// One client and its connection to the target. The sockets close when the last thread lets go of it.
struct Link {
  Proxy& proxy;
  int client;
  int target = -1;
  Clock::time_point accepted;
  std::mutex mutex;
  std::condition_variable changed;
  bool cut = false;
  Lane up;    // client to target
  Lane down;  // target to client

  Link(Proxy& p, int fd, Clock::time_point at) : proxy(p), client(fd), accepted(at) {}
  ~Link();

  void cut_off() {
    std::lock_guard lock(mutex);
    cut = true;
    shutdown(client, SHUT_RDWR);
    if (target >= 0) shutdown(target, SHUT_RDWR);
    changed.notify_all();
  }
};

struct Proxy {
  Clock::duration delay;
  sockaddr_storage target;
  socklen_t target_length;
  std::mutex mutex;
  std::condition_variable emptied;
  std::list<std::weak_ptr<Link>> links;
  int open = 0;
};

Link::~Link() {
  close(client);
  if (target >= 0) close(target);
  std::lock_guard lock(proxy.mutex);
  if (--proxy.open == 0) proxy.emptied.notify_all();
}

// Reads from one side and queues each chunk with the time it is due on the other side.
void read_side(std::shared_ptr<Link> link, int from, Lane Link::*lane) {
  std::vector<char> buffer(kReadSize);
  for (;;) {
    Clock::time_point arrived;
    ssize_t n = receive(from, buffer, arrived);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      link->cut_off();
      return;
    }
    auto due = arrived + link->proxy.delay;
    std::unique_lock lock(link->mutex);
    Lane& queue = (*link).*lane;
    link->changed.wait(lock, [&] { return link->cut || queue.queued < kLaneLimit; });
    if (link->cut) return;
    queue.chunks.push_back({due, std::vector<char>(buffer.data(), buffer.data() + n)});
    queue.queued += static_cast<std::size_t>(n);
    link->changed.notify_all();
    if (n == 0) return;
  }
}

// Writes each queued chunk to the other side once it is due.
void write_side(std::shared_ptr<Link> link, int to, Lane Link::*lane) {
  for (;;) {
    std::unique_lock lock(link->mutex);
    Lane& queue = (*link).*lane;
    link->changed.wait(lock, [&] { return link->cut || !queue.chunks.empty(); });
    if (link->cut) return;
    auto due = queue.chunks.front().due;
    while (!link->cut && Clock::now() < due - kSpin) link->changed.wait_until(lock, due - kSpin);
    if (link->cut) return;
    // Chunks only leave the queue here, so the front stays while the lock is let go.
    lock.unlock();
    while (Clock::now() < due) {
    }
    lock.lock();
    if (link->cut) return;
    Chunk chunk = std::move(queue.chunks.front());
    queue.chunks.pop_front();
    queue.queued -= chunk.bytes.size();
    link->changed.notify_all();
    lock.unlock();
    if (chunk.bytes.empty()) {
      shutdown(to, SHUT_WR);
      return;
    }
    if (!write_all(to, chunk.bytes.data(), chunk.bytes.size())) {
      link->cut_off();
      return;
    }
  }
}

// Waits out the handshake's time, connects to the target, starts the target's side and then carries the
// client's bytes to it.
void connect_side(std::shared_ptr<Link> link) {
  {
    std::unique_lock lock(link->mutex);
    auto due = link->accepted + 3 * link->proxy.delay;
    while (!link->cut && Clock::now() < due) link->changed.wait_until(lock, due);
    if (link->cut) return;
  }
  const Proxy& proxy = link->proxy;
  int fd = socket(proxy.target.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&proxy.target), proxy.target_length) != 0) {
    std::fprintf(stderr, "delay-proxy: cannot connect to the target: %s\n", std::strerror(errno));
    if (fd >= 0) close(fd);
    link->cut_off();
    return;
  }
  set_options(fd);
  {
    std::lock_guard lock(link->mutex);
    link->target = fd;
    if (link->cut) {
      shutdown(fd, SHUT_RDWR);
      return;
    }
  }
  std::thread(read_side, link, fd, &Link::down).detach();
  std::thread(write_side, link, link->client, &Link::down).detach();
  write_side(link, fd, &Link::up);
}

void announce(const std::string& path, int port) {
  std::string line = std::to_string(port) + "\n";
  std::printf("%s", line.c_str());
  std::fflush(stdout);
  if (path.empty()) return;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) {
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      fail("cannot write " + path);
    }
    close(fd);
    return;
  }
  std::string temporary = path + ".tmp";
  FILE* file = std::fopen(temporary.c_str(), "w");
  if (file == nullptr || std::fputs(line.c_str(), file) < 0 || std::fclose(file) != 0 ||
      std::rename(temporary.c_str(), path.c_str()) != 0) {
    fail("cannot write " + path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string target_text, listen_text = "127.0.0.1:0", ready_file;
  double delay_ms = -1;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (i + 1 >= argc) fail("missing value after " + option);
    std::string value = argv[++i];
    if (option == "--target") {
      target_text = value;
    } else if (option == "--listen") {
      listen_text = value;
    } else if (option == "--ready-file") {
      ready_file = value;
    } else if (option == "--delay-ms") {
      char* end = nullptr;
      delay_ms = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || *end != '\0' || !(delay_ms >= 0 && delay_ms <= 60000)) {
        fail("--delay-ms: milliseconds from 0 to 60000");
      }
    } else {
      fail("unknown option " + option);
    }
  }
  if (target_text.empty() || delay_ms < 0) {
    std::fprintf(stderr,
                 "usage: delay-proxy --target ADDRESS:PORT --delay-ms MS [--listen ADDRESS:PORT] "
                 "[--ready-file PATH]\n");
    return 2;
  }

  Proxy proxy;
  proxy.delay =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(delay_ms));
  proxy.target = parse_address(target_text, proxy.target_length);
  socklen_t listen_length = 0;
  sockaddr_storage listen_address = parse_address(listen_text, listen_length);

  // The default slack of 50 microseconds on every timed wait would be a tenth of a half-millisecond delay.
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);

  // The signals are taken through a descriptor; every thread started later inherits the blocked mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  int signals = signalfd(-1, &stop_signals, SFD_CLOEXEC);
  if (signals < 0) fail(std::string("signalfd: ") + std::strerror(errno));

  int listener = socket(listen_address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  if (listener < 0 || setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(listener, reinterpret_cast<sockaddr*>(&listen_address), listen_length) != 0 ||
      listen(listener, 1024) != 0) {
    fail("cannot listen on " + listen_text + ": " + std::strerror(errno));
  }
  sockaddr_storage bound{};
  socklen_t bound_length = sizeof bound;
  getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &bound_length);
  int port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                               : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  announce(ready_file, port);

  for (;;) {
    pollfd waiting[2] = {{listener, POLLIN, 0}, {signals, POLLIN, 0}};
    if (poll(waiting, 2, -1) < 0) {
      if (errno == EINTR) continue;
      fail(std::string("poll: ") + std::strerror(errno));
    }
    if (waiting[1].revents != 0) break;
    if ((waiting[0].revents & POLLIN) == 0) continue;
    int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    auto accepted = Clock::now();
    set_options(client);
    std::shared_ptr<Link> link;
    {
      std::lock_guard lock(proxy.mutex);
      ++proxy.open;
      link = std::make_shared<Link>(proxy, client, accepted);
      proxy.links.remove_if([](const std::weak_ptr<Link>& old) { return old.expired(); });
      proxy.links.push_back(link);
    }
    std::thread(read_side, link, client, &Link::up).detach();
    std::thread(connect_side, link).detach();
  }

  close(listener);
  std::vector<std::shared_ptr<Link>> alive;
  {
    std::lock_guard lock(proxy.mutex);
    for (auto& weak : proxy.links) {
      if (auto link = weak.lock()) alive.push_back(link);
    }
  }
  for (auto& link : alive) link->cut_off();
  alive.clear();
  std::unique_lock lock(proxy.mutex);
  proxy.emptied.wait(lock, [&] { return proxy.open == 0; });
  return 0;
}
