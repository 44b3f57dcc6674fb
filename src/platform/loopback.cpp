// Whether an address, or every address of a host name, is on the loopback interface.
#include "platform/loopback.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tenvo {

// Only the two addresses every system keeps for itself count: the rest of 127.0.0.0/8 can be routed
// elsewhere by a local set-up, and a credential is worth more than a plain-text log in there.
bool is_loopback(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    return ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr) == INADDR_LOOPBACK;
  }
  if (address->sa_family == AF_INET6) {
    const in6_addr& ip = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&ip)) return true;
    return IN6_IS_ADDR_V4MAPPED(&ip) && ip.s6_addr[12] == 127 && ip.s6_addr[13] == 0 && ip.s6_addr[14] == 0 &&
           ip.s6_addr[15] == 1;
  }
  return false;
}

// Whether every address the host name has is on the loopback interface; false when it has none.
bool only_on_loopback(std::string host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
  bool loopback = found != nullptr;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (!is_loopback(entry->ai_addr)) loopback = false;
  }
  freeaddrinfo(found);
  return loopback;
}

}  // namespace tenvo
