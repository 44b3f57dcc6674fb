#include "platform/smtp_sessions.h"

#include <curl/curl.h>
#include <poll.h>

#include <algorithm>
#include <map>

#include "platform/curl_handles.h"

namespace tenvo::smtp {

struct Sessions::State {
  CURLM* multi = nullptr;
  long next_number = 1;
  std::map<long, std::unique_ptr<Client>> clients;  // under way, by number
  std::map<CURL*, long> numbers;                    // the transfer of each
  std::vector<std::pair<long, Delivery>> ended;
  std::map<long, CURL*> talking;  // logged in, in the program's own mail transaction
  bool inside_libcurl = false;

  void end(long number, CURL* transfer, bool logged_in) {
    // A connection libcurl only opened closes when its handle leaves the multi handle, without QUIT: the
    // program's own transaction said QUIT already.
    curl_multi_remove_handle(multi, transfer);
    numbers.erase(transfer);
    talking.erase(number);
    std::unique_ptr<Client> client = std::move(clients[number]);
    clients.erase(number);
    ended.emplace_back(number, logged_in ? client->end_mail() : client->ended_delivery());
  }

  // Moves the mail transactions under way on; those that are over end.
  void talk() {
    std::vector<std::pair<long, CURL*>> over;
    for (auto& [number, transfer] : talking) {
      if (clients[number]->advance_mail()) over.emplace_back(number, transfer);
    }
    for (auto& [number, transfer] : over) end(number, transfer, true);
  }

  // Lets libcurl do what it can now, and takes the outcomes of the transfers that ended.
  void move_on() {
    int running = 0;
    inside_libcurl = true;
    curl_multi_perform(multi, &running);
    inside_libcurl = false;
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
      // The handle stays in the multi handle while the connection it opened is in use.
      if (clients[number]->logged_in_for_mail(result)) {
        talking[number] = transfer;
      } else {
        end(number, transfer, false);
      }
    }
    talk();
  }
};

Sessions::Sessions() : state_(std::make_unique<State>()) {
  ensure_curl_ready();
  state_->multi = curl_multi_init();
}

Sessions::~Sessions() {
  for (auto& [transfer, number] : state_->numbers) curl_multi_remove_handle(state_->multi, transfer);
  state_->numbers.clear();
  state_->clients.clear();
  if (state_->multi != nullptr) curl_multi_cleanup(state_->multi);
}

long Sessions::start(const ServerSettings& settings, const std::string& sender,
                     const std::vector<std::string>& recipients, const std::string& message,
                     std::function<void()> before_mail) {
  State& s = *state_;
  const long number = s.next_number++;
  auto client = std::make_unique<Client>(settings);
  void* transfer = client->begin_delivery(sender, recipients, message, std::move(before_mail),
                                          /*own_transaction=*/true);
  if (transfer == nullptr || s.multi == nullptr ||
      curl_multi_add_handle(s.multi, static_cast<CURL*>(transfer)) != CURLM_OK) {
    Delivery delivery = client->ended_delivery();
    if (transfer != nullptr) delivery = client->end_delivery(CURLE_FAILED_INIT);
    s.ended.emplace_back(number, delivery);
    return number;
  }
  s.numbers[static_cast<CURL*>(transfer)] = number;
  s.clients[number] = std::move(client);
  // The connection starts now rather than at the next wait.
  s.move_on();
  return number;
}

size_t Sessions::under_way() const {
  return state_->clients.size();
}

void Sessions::wait(int timeout_ms) {
  wait_also_for(-1, timeout_ms);
}

int Sessions::wait_also_for(int fd, int timeout_ms) {
  State& s = *state_;
  if (s.inside_libcurl || s.clients.empty()) {
    pollfd socket{fd, POLLIN, 0};
    return poll(fd < 0 ? nullptr : &socket, fd < 0 ? 0 : 1, timeout_ms);
  }
  // The caller's socket first, then those of the mail transactions under way.
  std::vector<curl_waitfd> extra;
  if (fd >= 0) extra.push_back({fd, CURL_WAIT_POLLIN, 0});
  long long wait_ms = timeout_ms;
  for (auto& [number, transfer] : s.talking) {
    const Client& client = *s.clients[number];
    const short events =
        static_cast<short>(CURL_WAIT_POLLIN | (client.mail_wants_to_write() ? CURL_WAIT_POLLOUT : 0));
    extra.push_back({static_cast<curl_socket_t>(client.mail_socket()), events, 0});
    wait_ms = std::min(wait_ms, client.mail_ms_left() + 1);
  }
  int ready = 0;
  s.inside_libcurl = true;
  const CURLMcode polled =
      curl_multi_poll(s.multi, extra.empty() ? nullptr : extra.data(), static_cast<unsigned>(extra.size()),
                      static_cast<int>(wait_ms), &ready);
  s.inside_libcurl = false;
  s.move_on();
  if (polled != CURLM_OK) return -1;
  return fd >= 0 && (extra[0].revents & CURL_WAIT_POLLIN) != 0 ? 1 : 0;
}

std::vector<std::pair<long, Delivery>> Sessions::take_ended() {
  std::vector<std::pair<long, Delivery>> ended;
  ended.swap(state_->ended);
  return ended;
}

}  // namespace tenvo::smtp
