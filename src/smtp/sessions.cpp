// The deliveries on one libcurl multi handle driven by socket events: libcurl says through its socket
// and timer callbacks what it waits for, the event loop polls it with everything else, and ready()
// hands libcurl the sockets that became ready (curl_multi_socket_action). Once libcurl has logged a
// delivery in, its handle stays in the multi handle while the program's mail transaction uses the
// connection.
#include "smtp/sessions.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

#include "smtp/client.h"
#include "smtp/handle_pool.h"
#include "smtp/transaction.h"

namespace tenvo::smtp {

namespace {

using Clock = EventLoop::Clock;

// Longest libcurl goes without being moved on while it logs a delivery in, should its timer be missed.
constexpr auto kLongestQuiet = std::chrono::seconds(1);

}  // namespace

struct Sessions::State {
  struct Entry {
    std::unique_ptr<Client> client;
    CURL* transfer = nullptr;
    bool talking = false;  // logged in, in the program's own mail transaction
    std::function<void()> on_mail_start;
  };
  // What one descriptor handed to the loop belongs to: a socket of libcurl's, or a delivery's
  // transaction (by number).
  struct Watched {
    curl_socket_t curl_socket = CURL_SOCKET_BAD;
    long number = 0;
  };

  explicit State(EventLoop& events) : loop(events) {}

  EventLoop& loop;
  HandlePool handles;  // declared before the entries: their handles come back to it
  CURLM* multi = nullptr;
  long next_number = 1;
  std::map<long, Entry> entries;              // under way, by number
  std::map<CURL*, long> numbers;              // the transfer of each
  std::map<curl_socket_t, int> curl_sockets;  // what libcurl waits for on each of its sockets
  std::optional<Clock::time_point> timer;     // when libcurl wants to be moved on
  std::vector<Watched> watched;               // of the last watch(), in its order
  std::vector<std::pair<long, Delivery>> ended;

  static int on_socket(CURL*, curl_socket_t socket, int what, void* state_data, void*) {
    auto* state = static_cast<State*>(state_data);
    if (what == CURL_POLL_REMOVE) {
      state->curl_sockets.erase(socket);
    } else {
      state->curl_sockets[socket] = what;
    }
    return 0;
  }

  static int on_timer(CURLM*, long timeout_ms, void* state_data) {
    auto* state = static_cast<State*>(state_data);
    if (timeout_ms < 0) {
      state->timer.reset();
    } else {
      state->timer = Clock::now() + std::chrono::milliseconds(timeout_ms);
    }
    return 0;
  }

  void end(long number, bool logged_in) {
    const auto found = entries.find(number);
    if (found == entries.end()) return;
    // A connection libcurl only opened closes when its handle leaves the multi handle, without QUIT: the
    // program's own transaction said QUIT already.
    curl_multi_remove_handle(multi, found->second.transfer);
    numbers.erase(found->second.transfer);
    Client& client = *found->second.client;
    ended.emplace_back(number, logged_in ? client.end() : client.ended_delivery());
    entries.erase(found);
  }

  // Takes the log ins libcurl finished: those logged in start their mail transaction, the others end.
  void take_logged_in() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* transfer = message->easy_handle;
      const CURLcode result = message->data.result;
      const auto found = numbers.find(transfer);
      if (found == numbers.end()) {
        curl_multi_remove_handle(multi, transfer);
        continue;
      }
      const long number = found->second;
      Entry& entry = entries.at(number);
      if (entry.client->logged_in(result)) {
        entry.talking = true;
        if (entry.on_mail_start) entry.on_mail_start();
      } else {
        end(number, false);
      }
    }
  }

  // Moves the mail transactions under way on; those that are over end.
  void talk() {
    std::vector<long> over;
    for (auto& [number, entry] : entries) {
      if (entry.talking && entry.client->transaction()->advance()) over.push_back(number);
    }
    for (long number : over) end(number, true);
  }

  // Lets libcurl do what its timer asks now, then takes the log ins and moves the transactions on.
  void on_time() {
    int running = 0;
    timer.reset();
    curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
    take_logged_in();
    talk();
  }
};

Sessions::Sessions(EventLoop& loop) : state_(std::make_unique<State>(loop)) {
  State& s = *state_;
  s.multi = curl_multi_init();
  if (s.multi != nullptr) {
    curl_multi_setopt(s.multi, CURLMOPT_SOCKETFUNCTION, State::on_socket);
    curl_multi_setopt(s.multi, CURLMOPT_SOCKETDATA, &s);
    curl_multi_setopt(s.multi, CURLMOPT_TIMERFUNCTION, State::on_timer);
    curl_multi_setopt(s.multi, CURLMOPT_TIMERDATA, &s);
  }
  loop.join(*this);
}

Sessions::~Sessions() {
  State& s = *state_;
  s.loop.leave(*this);
  for (auto& [transfer, number] : s.numbers) curl_multi_remove_handle(s.multi, transfer);
  s.numbers.clear();
  s.entries.clear();
  if (s.multi != nullptr) curl_multi_cleanup(s.multi);
}

long Sessions::start(const ServerSettings& settings, const Submission& submission,
                     std::function<void()> on_mail_start) {
  State& s = *state_;
  const long number = s.next_number++;
  auto client = std::make_unique<Client>(settings, s.handles);
  CURL* transfer = client->begin(submission);
  if (transfer == nullptr || s.multi == nullptr || curl_multi_add_handle(s.multi, transfer) != CURLM_OK) {
    Delivery delivery = client->ended_delivery();
    if (transfer != nullptr) {
      client->logged_in(CURLE_FAILED_INIT);
      delivery = client->ended_delivery();
    }
    s.ended.emplace_back(number, delivery);
    return number;
  }
  s.numbers[transfer] = number;
  s.entries[number] = State::Entry{std::move(client), transfer, false, std::move(on_mail_start)};
  // The connection starts now rather than at the next wait.
  s.on_time();
  return number;
}

void Sessions::drop(long number) {
  State& s = *state_;
  const auto found = s.entries.find(number);
  if (found == s.entries.end()) return;
  curl_multi_remove_handle(s.multi, found->second.transfer);
  s.numbers.erase(found->second.transfer);
  s.entries.erase(found);
}

std::vector<std::pair<long, Delivery>> Sessions::take_ended() {
  std::vector<std::pair<long, Delivery>> ended;
  ended.swap(state_->ended);
  return ended;
}

void Sessions::watch(std::vector<pollfd>& fds, EventLoop::Clock::time_point& wake) {
  State& s = *state_;
  s.watched.clear();
  if (s.entries.empty()) return;
  const Clock::time_point now = Clock::now();
  bool logging_in = false;
  for (const auto& [number, entry] : s.entries) logging_in = logging_in || !entry.talking;
  for (const auto& [socket, what] : s.curl_sockets) {
    const short events = static_cast<short>(((what & CURL_POLL_IN) != 0 ? POLLIN : 0) |
                                            ((what & CURL_POLL_OUT) != 0 ? POLLOUT : 0));
    fds.push_back({socket, events, 0});
    s.watched.push_back({socket, 0});
  }
  if (s.timer) wake = std::min(wake, *s.timer);
  if (logging_in) wake = std::min(wake, now + kLongestQuiet);
  for (auto& [number, entry] : s.entries) {
    if (!entry.talking) continue;
    const MailTransaction& transaction = *entry.client->transaction();
    const short events = static_cast<short>(POLLIN | (transaction.wants_to_write() ? POLLOUT : 0));
    fds.push_back({transaction.socket(), events, 0});
    s.watched.push_back({CURL_SOCKET_BAD, number});
    wake = std::min(wake, now + std::chrono::milliseconds(transaction.ms_left() + 1));
  }
}

void Sessions::ready(std::span<const pollfd> fds) {
  State& s = *state_;
  if (s.entries.empty()) return;
  int running = 0;
  for (size_t i = 0; i < fds.size() && i < s.watched.size(); ++i) {
    if (s.watched[i].curl_socket == CURL_SOCKET_BAD || fds[i].revents == 0) continue;
    int flags = 0;
    if ((fds[i].revents & (POLLIN | POLLHUP)) != 0) flags |= CURL_CSELECT_IN;
    if ((fds[i].revents & POLLOUT) != 0) flags |= CURL_CSELECT_OUT;
    if ((fds[i].revents & (POLLERR | POLLNVAL)) != 0) flags |= CURL_CSELECT_ERR;
    curl_multi_socket_action(s.multi, s.watched[i].curl_socket, flags, &running);
  }
  s.watched.clear();
  // Without a timer of libcurl's while it logs deliveries in, it is moved on at least by the quiet wake.
  if (!s.timer || Clock::now() >= *s.timer) {
    s.on_time();
    return;
  }
  s.take_logged_in();
  s.talk();
}

}  // namespace tenvo::smtp
