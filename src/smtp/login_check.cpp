#include "smtp/login_check.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "smtp/client.h"
#include "smtp/handle_pool.h"

namespace tenvo::smtp {

namespace {

// Says QUIT on the logged-in connection and reads until its reply line or the deadline; the log in's
// outcome does not depend on it.
void say_quit(CURL* curl, std::chrono::steady_clock::time_point deadline) {
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket == CURL_SOCKET_BAD)
    return;
  const auto wait_for = [&](short events) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd request{socket, events, 0};
    return poll(&request, 1, static_cast<int>(left.count())) > 0;
  };
  const std::string quit = "QUIT\r\n";
  size_t sent = 0;
  while (sent < quit.size()) {
    size_t now = 0;
    const CURLcode result = curl_easy_send(curl, quit.data() + sent, quit.size() - sent, &now);
    if (result == CURLE_AGAIN) {
      if (!wait_for(POLLOUT)) return;
      continue;
    }
    if (result != CURLE_OK) return;
    sent += now;
  }
  std::string reply;
  while (reply.find('\n') == std::string::npos) {
    char buffer[512];
    size_t got = 0;
    const CURLcode result = curl_easy_recv(curl, buffer, sizeof buffer, &got);
    if (result == CURLE_AGAIN) {
      if (!wait_for(POLLIN)) return;
      continue;
    }
    if (result != CURLE_OK || got == 0) return;
    reply.append(buffer, got);
  }
}

}  // namespace

StepResult check_login(const ServerSettings& settings) {
  HandlePool handles;
  Client client(settings, handles);
  CURL* curl = client.begin({});
  if (curl == nullptr) return client.ended_delivery().login;
  // One connection, its log in done by libcurl alone: nothing else waits on this thread meanwhile.
  const CURLcode result = curl_easy_perform(curl);
  if (!client.logged_in(result)) return client.ended_delivery().login;
  say_quit(curl, std::chrono::steady_clock::now() +
                     std::chrono::seconds(std::max(settings.message_timeout_seconds, 1)));
  return {0, curl_easy_strerror(CURLE_OK), false};
}

}  // namespace tenvo::smtp
