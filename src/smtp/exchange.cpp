// libcurl's callbacks of one connection. The program opens the sockets itself, so that it knows where
// each one goes and can close one whose message time is over.
#include "smtp/exchange.h"

#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "platform/loopback.h"
#include "platform/workstation.h"

namespace tenvo::smtp {

namespace {

// The server's replies are kept; of what the client sends (AUTH with the credentials) only QUIT is looked
// at. libcurl waits for the reply to QUIT by the server's reply time alone, not by the message's: said
// after the message's time, the connection is closed at once, without waiting.
int on_debug(CURL*, curl_infotype type, char* data, size_t size, void* exchange_data) {
  auto* exchange = static_cast<Exchange*>(exchange_data);
  if (type == CURLINFO_HEADER_OUT && size >= 4 && strncasecmp(data, "QUIT", 4) == 0) {
    exchange->quit_sent = true;
    if (left_ms(exchange->deadline) <= 0) {
      for (curl_socket_t socket : exchange->sockets) shutdown(socket, SHUT_RDWR);
    }
    return 0;
  }
  if (type != CURLINFO_HEADER_IN || size == 0) return 0;
  if (data[0] == '2' && size > 4 && (data[3] == '-' || data[3] == ' ')) {
    // An EHLO line: the extensions the program's own mail transaction uses.
    if (size >= 8 && strncasecmp(data + 4, "SIZE", 4) == 0) exchange->extensions.size = true;
    if (size >= 12 && strncasecmp(data + 4, "SMTPUTF8", 8) == 0) exchange->extensions.smtputf8 = true;
    if (size >= 14 && strncasecmp(data + 4, "PIPELINING", 10) == 0) exchange->extensions.pipelining = true;
    return 0;
  }
  if (data[0] != '4' && data[0] != '5') return 0;
  std::string line(data, size);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  exchange->last_reply = line;
  return 0;
}

// Called by libcurl while it works, at least once a second: ends the wait for the reply to QUIT when the
// message's time is over. Before QUIT, libcurl's own limit of the transfer (the same time) ends it.
int on_progress(void* exchange_data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* exchange = static_cast<const Exchange*>(exchange_data);
  return exchange->quit_sent && left_ms(exchange->deadline) <= 0 ? 1 : 0;
}

// Opens the socket of a connection as libcurl would, unless it may only go to the loopback interface and
// the address is elsewhere (a name that now resolves otherwise than it did).
curl_socket_t on_open_socket(void* exchange_data, curlsocktype, curl_sockaddr* address) {
  auto* exchange = static_cast<Exchange*>(exchange_data);
  if (exchange->loopback_only && !is_loopback(&address->addr)) {
    exchange->refused_elsewhere = true;
    return CURL_SOCKET_BAD;
  }
  const curl_socket_t opened = socket(address->family, address->socktype, address->protocol);
  if (opened != CURL_SOCKET_BAD) exchange->sockets.push_back(opened);
  return opened;
}

// Forgets the socket before closing it, so that its number, once reused, is never shut down.
int on_close_socket(void* exchange_data, curl_socket_t socket) {
  auto* exchange = static_cast<Exchange*>(exchange_data);
  std::erase(exchange->sockets, socket);
  return close(socket);
}

}  // namespace

long long left_ms(std::chrono::steady_clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
      .count();
}

void watch_exchange(CURL* handle, Exchange& exchange) {
  curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, on_debug);
  curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_CLOSESOCKETFUNCTION, on_close_socket);
  curl_easy_setopt(handle, CURLOPT_CLOSESOCKETDATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
}

std::string greeting_name() {
  std::string name = workstation_name(255);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  bool plain = !name.empty();
  for (char c : name) {
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!allowed) plain = false;
  }
  return plain ? name : "localhost";
}

}  // namespace tenvo::smtp
