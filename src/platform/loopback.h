// The loopback interface as the mail client's plain-text log in rule sees it: 127.0.0.1 and ::1 (also
// as ::ffff:127.0.0.1), nothing else of 127.0.0.0/8.
#pragma once

#include <string>

struct sockaddr;

namespace tenvo {

// Whether the address is 127.0.0.1 or ::1.
bool is_loopback(const sockaddr* address);
// Whether every address the host name (or bracketed address literal) resolves to is on the loopback
// interface; false when it resolves to none.
bool only_on_loopback(std::string host);

}  // namespace tenvo
