/*
 * Runs a Python SMTP server as a child process and lets a test see what it received. The
 * constructor turns the options into command-line arguments and waits until the server reports its
 * port through a pipe; from then on the two sides exchange files in a temporary folder. The
 * waiting methods watch a folder with inotify until enough records or gate marks exist, then read
 * them into structures. The free functions at the end bring message texts and lists into a form
 * that tests can compare.
 */
#include "support/smtp_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace tenvo::test {
namespace {

namespace fs = std::filesystem;

// Gives the words passed to the server's --error-at and --drop-at. The return after the switch
// covers a value outside the enumeration.
const char* step_name(SmtpStep step) {
  switch (step) {
    case SmtpStep::none:
      return "";
    case SmtpStep::connect:
      return "connect";
    case SmtpStep::ehlo:
      return "ehlo";
    case SmtpStep::auth:
      return "auth";
    case SmtpStep::mail:
      return "mail";
    case SmtpStep::rcpt:
      return "rcpt";
    case SmtpStep::data:
      return "data";
    case SmtpStep::message:
      return "message";
  }
  return "";
}

// These words go to the server's --tls argument, so they must match what the script accepts; note
// the hyphen in "require-starttls".
const char* tls_name(SmtpTls tls) {
  switch (tls) {
    case SmtpTls::none:
      return "none";
    case SmtpTls::starttls:
      return "starttls";
    case SmtpTls::require_starttls:
      return "require-starttls";
    case SmtpTls::implicit:
      return "implicit";
  }
  return "none";
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool same_name(std::string_view a, std::string_view b) {
  // The sizes are compared first, so std::equal cannot run past the end of b. The casts matter
  // because tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The first header of that name wins, whatever its case. The pointer leads into the given vector
// and is valid only as long as that is unchanged.
const std::pair<std::string, std::string>* find_header(
    const std::vector<std::pair<std::string, std::string>>& headers, std::string_view name) {
  for (const auto& header : headers) {
    if (same_name(header.first, name)) return &header;
  }
  return nullptr;
}

bool is_session(const std::string& name) {
  return name.rfind("session-", 0) == 0;
}

// The finished records in dir, in name order: messages (NNNN.json) or sessions (session-NNNN.json).
std::vector<fs::path> records(const std::string& dir, bool sessions) {
  std::vector<fs::path> found;
  // With the error_code, a folder that is not there gives no records instead of an exception.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string name = entry.path().filename().string();
    // Names that start with a dot are passed over, so a record counts only under its final name.
    if (entry.path().extension() == ".json" && name[0] != '.' && is_session(name) == sessions) {
      found.push_back(entry.path());
    }
  }
  // Directory order is unspecified. With numbers padded to the same width, name order is number
  // order.
  std::sort(found.begin(), found.end());
  return found;
}

// Waits, on inotify and without polling, until done() holds after a change in dir (or at once).
bool wait_in_folder(const std::string& dir, const std::function<bool()>& done, int timeout_seconds) {
  // Non-blocking, so that the loop emptying the event queue below ends when nothing is left.
  int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) throw std::runtime_error(std::string("inotify_init1: ") + std::strerror(errno));
  // Watch before checking, so a file written between the two is not missed.
  inotify_add_watch(fd, dir.c_str(), IN_MOVED_TO | IN_CREATE | IN_CLOSE_WRITE);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  bool enough = false;
  // done() is asked before each wait, so a condition that already holds returns at once, even with
  // a timeout of 0.
  while (!(enough = done())) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(left.count())) > 0) {
      char events[4096];
      // The events themselves are not looked at: they only wake the loop, which then asks done()
      // again. Left unread, they would make every further poll return immediately.
      while (read(fd, events, sizeof events) > 0) {
      }
    }
  }
  close(fd);
  return enough;
}

// Waits until dir holds at least n records of the kind.
bool wait_for_records(const std::string& dir, bool sessions, std::size_t n, int timeout_seconds) {
  return wait_in_folder(
      dir, [&] { return records(dir, sessions).size() >= n; }, timeout_seconds);
}

// The gate's marks (waiting-NNNN), in name order.
std::vector<fs::path> gate_marks(const std::string& dir) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.path().filename().string().rfind("waiting-", 0) == 0) found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

// An absent header and an empty one both give an empty string; has_header() tells them apart.
std::string SmtpMessage::header(std::string_view name) const {
  const auto* h = find_header(headers, name);
  return h ? h->second : "";
}

std::string SmtpMessage::raw_header(std::string_view name) const {
  const auto* h = find_header(raw_headers, name);
  return h ? h->second : "";
}

double SmtpSession::time_of(std::string_view start) const {
  // commands and times are parallel lists, but times is empty when the record has none, so both
  // lengths bound the loop. No match gives -1.
  for (size_t k = 0; k < commands.size() && k < times.size(); ++k) {
    if (commands[k].rfind(start, 0) == 0) return times[k];
  }
  return -1;
}

std::vector<std::string> SmtpSession::recipients() const {
  std::vector<std::string> found;
  for (const std::string& command : commands) {
    if (command.rfind("RCPT TO:<", 0) != 0) continue;
    // "RCPT TO:<" is 9 characters long, so "RCPT TO:<a@b> X=1" gives "a@b". Only the commands are
    // looked at, not how the server answered them.
    const size_t end = command.find('>');
    if (end != std::string::npos) found.push_back(command.substr(9, end - 9));
  }
  return found;
}

bool SmtpMessage::has_header(std::string_view name) const {
  return find_header(headers, name) != nullptr;
}

std::size_t SmtpMessage::header_count(std::string_view name) const {
  return std::count_if(headers.begin(), headers.end(),
                       [name](const auto& h) { return same_name(h.first, name); });
}

SmtpServer::SmtpServer(SmtpServerOptions options) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tenvo-smtp-XXXXXX";
  // mkdtemp fills in the X characters in place, so pattern is the real folder name from here on.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
  dir_ = pattern;

  // The port comes back through descriptor 3, which the child makes the write end of the ready
  // pipe before exec.
  std::vector<std::string> args = {"/usr/bin/python3",
                                   TENVO_SOURCE_DIR "/tests/support/smtp_server.py",
                                   "--dir",
                                   message_dir(),
                                   "--cert-dir",
                                   dir_ + "/tls",
                                   "--ready-file",
                                   "/dev/fd/3",
                                   "--port",
                                   std::to_string(options.port),
                                   "--tls",
                                   tls_name(options.tls)};
  if (!options.auth.empty()) args.insert(args.end(), {"--auth", options.auth});
  for (const std::string& rcpt : options.reject_rcpt) args.insert(args.end(), {"--reject-rcpt", rcpt});
  // The code and the text are passed only along with a step at which to fail.
  if (options.error_at != SmtpStep::none) {
    args.insert(args.end(), {"--error-at", step_name(options.error_at), "--error-code",
                             std::to_string(options.error_code), "--error-text", options.error_text});
  }
  if (options.drop_at != SmtpStep::none) args.insert(args.end(), {"--drop-at", step_name(options.drop_at)});
  if (options.hang) args.push_back("--hang");
  if (options.tls12) args.push_back("--tls12");
  if (options.pipelining) args.push_back("--pipelining");
  if (options.error_times > 0)
    args.insert(args.end(), {"--error-times", std::to_string(options.error_times)});
  if (options.greylist) args.push_back("--greylist");
  if (options.max_rcpt > 0) args.insert(args.end(), {"--max-rcpt", std::to_string(options.max_rcpt)});
  for (const SlowRecipient& slow : options.slow_rcpt) {
    std::ostringstream item;
    item << slow.address << "=" << slow.seconds;
    args.insert(args.end(), {"--slow-rcpt", item.str()});
  }
  for (const std::string& rcpt : options.gate_rcpt) args.insert(args.end(), {"--gate-rcpt", rcpt});
  fs::create_directories(gate_dir());
  args.insert(args.end(), {"--gate-dir", gate_dir()});
  // The pointers lead into args, so nothing may be added to it after this loop.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::string log = dir_ + "/server.log";

  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
  if (pid_ == 0) {
    // The server must not outlive a test process that crashed.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // run_program() makes the test process ignore SIGPIPE, and an ignored signal would stay
    // ignored across exec.
    signal(SIGPIPE, SIG_DFL);
    int null_in = open("/dev/null", O_RDONLY);
    // The server's output goes to this file, whose content becomes part of the exception if the
    // server does not start.
    int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (null_in < 0 || log_fd < 0 || dup2(null_in, 0) < 0 || dup2(log_fd, 1) < 0 || dup2(log_fd, 2) < 0 ||
        dup2(ready[1], 3) < 0) {
      _exit(127);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  // With the parent's copy open, the pipe would never report end of file when the server dies.
  close(ready[1]);

  // The server writes its port to the pipe once it listens; end of file means it died first.
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The port may arrive in pieces, so it is read up to the newline, within 60 seconds in all.
  while (line.find('\n') == std::string::npos) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd pfd{ready[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[64];
    ssize_t r = read(ready[0], buffer, sizeof buffer);
    if (r <= 0) break;
    line.append(buffer, static_cast<std::size_t>(r));
  }
  close(ready[0]);
  // An empty or non-numeric line gives 0, so an early exit and a timeout take the same failure
  // path as a bad port.
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) {
    // The destructor does not run when a constructor throws, so the child is killed and reaped and
    // the folder removed here. The log is read before the folder goes.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    std::string why = read_file(log);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    throw std::runtime_error("the test SMTP server did not start:\n" + why);
  }
}

SmtpServer::~SmtpServer() {
  if (pid_ > 0) {
    // The server is reaped before its folder is removed, so it cannot write there during the
    // removal.
    kill(pid_, SIGTERM);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  // After a failure in the current test the folder stays, with the log and any records, and its
  // path is printed.
  if (::testing::Test::HasFailure()) {
    std::cerr << "test SMTP server folder kept: " << dir_ << "\n";
    return;
  }
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

std::vector<SmtpMessage> SmtpServer::messages() const {
  std::vector<SmtpMessage> result;
  for (const fs::path& file : records(message_dir(), false)) {
    // A record that is not valid JSON, or lacks a key read with at(), throws instead of giving a
    // half-filled message.
    nlohmann::json j = nlohmann::json::parse(read_file(file));
    SmtpMessage m;
    m.mail_from = j.at("mail_from").get<std::string>();
    m.rcpt_to = j.at("rcpt_to").get<std::vector<std::string>>();
    for (const auto& h : j.at("headers"))
      m.headers.emplace_back(h.at(0).get<std::string>(), h.at(1).get<std::string>());
    for (const auto& h : j.at("raw_headers")) {
      m.raw_headers.emplace_back(h.at(0).get<std::string>(), h.at(1).get<std::string>());
    }
    m.body = j.at("body").get<std::string>();
    for (const auto& a : j.at("attachments")) {
      // The record only names the attachment files; their bytes, like the raw message below, are
      // separate files in the same folder.
      m.attachments.push_back({a.at("filename").get<std::string>(), a.at("content_type").get<std::string>(),
                               read_file(message_dir() + "/" + a.at("file").get<std::string>())});
    }
    m.auth_user = j.at("auth_user").get<std::string>();
    m.tls = j.at("tls").get<bool>();
    m.raw = read_file(message_dir() + "/" + j.at("eml").get<std::string>());
    result.push_back(std::move(m));
  }
  return result;
}

std::vector<SmtpMessage> SmtpServer::wait_for_messages(std::size_t n, int timeout_seconds) const {
  // A timeout is a test failure but not the end: the messages that did arrive are returned, so
  // callers must check the size before indexing. There may also be more than n.
  if (!wait_for_records(message_dir(), false, n, timeout_seconds)) {
    ADD_FAILURE() << "expected " << n << " message(s) at the test SMTP server within " << timeout_seconds
                  << " s, got " << records(message_dir(), false).size();
  }
  return messages();
}

std::vector<SmtpSession> SmtpServer::sessions() const {
  std::vector<SmtpSession> result;
  for (const fs::path& file : records(message_dir(), true)) {
    nlohmann::json j = nlohmann::json::parse(read_file(file));
    // The values fill SmtpSession by position, so their order must follow the order of its fields.
    // tls_resumed and times may be missing from a record and then default to false and an empty
    // list.
    result.push_back({j.at("commands").get<std::vector<std::string>>(), j.at("auth_user").get<std::string>(),
                      j.at("tls").get<bool>(), j.value("tls_resumed", false),
                      j.value("times", std::vector<double>{})});
  }
  return result;
}

std::vector<SmtpSession> SmtpServer::wait_for_sessions(std::size_t n, int timeout_seconds) const {
  if (!wait_for_records(message_dir(), true, n, timeout_seconds)) {
    ADD_FAILURE() << "expected " << n << " finished connection(s) at the test SMTP server within "
                  << timeout_seconds << " s, got " << records(message_dir(), true).size();
  }
  return sessions();
}

std::vector<std::string> SmtpServer::at_gate() const {
  std::vector<std::string> found;
  // Each entry is the content of one mark file, in the order of the marks' names.
  for (const fs::path& mark : gate_marks(gate_dir())) found.push_back(read_file(mark));
  return found;
}

std::vector<std::string> SmtpServer::wait_at_gate(std::size_t n, int timeout_seconds) const {
  const std::string dir = gate_dir();
  if (!wait_in_folder(
          dir, [&] { return gate_marks(dir).size() >= n; }, timeout_seconds)) {
    ADD_FAILURE() << "expected " << n << " connection(s) at the gate of the test SMTP server within "
                  << timeout_seconds << " s, got " << gate_marks(dir).size();
  }
  return at_gate();
}

void SmtpServer::open_gate() const {
  // Creates an empty file named "open"; its existence is the whole message.
  std::ofstream(gate_dir() + "/open").close();
}

std::vector<std::string> letter_lines(std::string body) {
  // Removes one final line end, so "a\r\nb\r\n" gives "a" and "b" with no empty line after them,
  // while "a\r\n\r\n" keeps its empty second line. An empty body gives one empty line.
  if (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0) body.resize(body.size() - 2);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = body.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(body.substr(start, end - start));
  }
  lines.push_back(body.substr(start));
  return lines;
}

std::string display_name(const std::string& decoded_address) {
  std::string name;
  bool quoted = false;
  for (size_t k = 0; k < decoded_address.size(); ++k) {
    const char c = decoded_address[k];
    // Inside quotes a backslash makes the next character literal, so an escaped quote does not end
    // the quoted part.
    if (quoted && c == '\\' && k + 1 < decoded_address.size()) {
      name += decoded_address[++k];
    } else if (c == '"') {
      // The quotes are dropped, and within them "<" is ordinary text: "\"Silva, A\" <a@b>" gives
      // "Silva, A". Without a "<" outside quotes the whole text is returned, even a bare address.
      quoted = !quoted;
    } else if (!quoted && c == '<') {
      break;
    } else {
      name += c;
    }
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

int closed_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  // The port stays 0, so bind picks a free one and getsockname tells which. The socket is closed
  // without ever listening.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

std::string without_message_stamp(std::string message) {
  // Each header starts a line; the first one starts the message.
  message.insert(0, "\r\n");
  // Only the first Date and the first Message-ID are changed: the value up to the line end becomes
  // "-", so two runs give the same text. A header that is not there is skipped.
  for (const std::string header : {"\r\nDate: ", "\r\nMessage-ID: "}) {
    const size_t at = message.find(header);
    if (at == std::string::npos) continue;
    const size_t from = at + header.size();
    message.replace(from, message.find("\r\n", from) - from, "-");
  }
  // Takes off the line end put in front above.
  message.erase(0, 2);
  const std::string marker = "boundary=\"";
  const size_t at = message.find(marker);
  if (at != std::string::npos) {
    const size_t from = at + marker.size();
    const std::string boundary = message.substr(from, message.find('"', from) - from);
    // Replaces the boundary where it is declared and in each delimiter, so "--abc" becomes
    // "--BOUNDARY". An empty boundary is left out because searching for an empty string would
    // match forever.
    for (size_t k = message.find(boundary); !boundary.empty() && k != std::string::npos;
         k = message.find(boundary, k)) {
      message.replace(k, boundary.size(), "BOUNDARY");
    }
  }
  return message;
}

std::vector<SmtpMessage> in_letter_order(std::vector<SmtpMessage> messages,
                                         const std::vector<std::vector<std::string>>& step_values) {
  // Whether the value names the address: in the address list that ends it (after a blank, the list's
  // parts separated by ";").
  const auto names = [](const std::string& value, const std::string& address) {
    // "Shop 12 a@x;b@x" gives the list ";a@x;b@x;". The semicolons around both sides make the
    // match whole, so "a@x" is not found in "aa@x". A value without a blank is a list as it
    // stands.
    const size_t blank = value.rfind(' ');
    const std::string list = ";" + value.substr(blank == std::string::npos ? 0 : blank + 1) + ";";
    return list.find(";" + address + ";") != std::string::npos;
  };
  const auto named_in = [&](const std::vector<std::string>& values, const SmtpMessage& message) {
    for (const std::string& value : values) {
      for (const std::string& address : message.rcpt_to) {
        if (names(value, address)) return true;
      }
    }
    return false;
  };
  // Walks the messages in runs of equal Subject and takes each run as the mails of one step. The
  // runs must come in the order of step_values; only the order within a run changes.
  auto step = messages.begin();
  size_t k = 0;  // the step whose values are looked at next: a step without mails has no messages
  while (step != messages.end()) {
    const std::string subject = step->header("Subject");
    const auto end = std::find_if(step, messages.end(),
                                  [&](const SmtpMessage& m) { return m.header("Subject") != subject; });
    while (k < step_values.size() && !named_in(step_values[k], *step)) ++k;
    // If no remaining step names an address of the run's first message, k is at the end, and this
    // run and the ones after it keep their order.
    if (k < step_values.size()) {
      // The step is used up here, so the next run is compared only with later steps.
      const std::vector<std::string>& values = step_values[k++];
      // The first of the step's values that names one of the message's addresses.
      const auto place = [&](const SmtpMessage& message) {
        for (size_t v = 0; v < values.size(); ++v) {
          for (const std::string& address : message.rcpt_to) {
            if (names(values[v], address)) return v;
          }
        }
        // A message that no value names sorts after all the named ones.
        return values.size();
      };
      // Stable, so messages with the same place keep the order in which they were given.
      std::stable_sort(step, end,
                       [&](const SmtpMessage& a, const SmtpMessage& b) { return place(a) < place(b); });
    }
    step = end;
  }
  return messages;
}

}  // namespace tenvo::test
