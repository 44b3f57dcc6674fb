// Inside the SMTP engine: what libcurl's callbacks of one connection share while libcurl connects and
// logs in (the server's last error reply, its EHLO extensions, the sockets open, the message's time), and
// those callbacks. Installed by the client (client.h) on each of its handles.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <string>
#include <vector>

#include "smtp/server.h"

namespace tenvo::smtp {

// Of the current transfer: the server's last error reply line (4xx or 5xx), which libcurl's own error
// texts leave out. Of the connection: the end of the message's time, whether QUIT was said, the sockets
// open now, and whether they may only go to the loopback interface (a log in without TLS) and one was
// refused elsewhere.
struct Exchange {
  std::string last_reply;
  std::chrono::steady_clock::time_point deadline;
  bool quit_sent = false;
  std::vector<curl_socket_t> sockets;
  bool loopback_only = false;
  bool refused_elsewhere = false;
  ServerExtensions extensions;  // of the server's EHLO reply
};

// Milliseconds left until the deadline; 0 or less once it is over.
long long left_ms(std::chrono::steady_clock::time_point deadline);

// Sets the handle's callbacks to keep the exchange up to date; the exchange outlives the handle's use.
void watch_exchange(CURL* handle, Exchange& exchange);

// The name this machine gives in EHLO: the workstation name when it is a plain ASCII host name, else
// "localhost", which every server takes.
std::string greeting_name();

}  // namespace tenvo::smtp
