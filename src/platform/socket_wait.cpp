/*
 * Keeps one process-wide hook that, once set, takes the place of poll() in wait_readable(), so the
 * hook itself must wait on the descriptor and honour the time-out.
 */
#include "platform/socket_wait.h"

#include <poll.h>

#include <utility>

namespace tenvo {

namespace {

WaitCompanion& companion() {
  static WaitCompanion current;
  return current;
}

}  // namespace

int wait_readable(int fd, int timeout_ms) {
  if (companion()) return companion()(fd, timeout_ms);
  pollfd socket{fd, POLLIN, 0};
  return poll(&socket, 1, timeout_ms);
}

void set_wait_companion(WaitCompanion next) {
  companion() = std::move(next);
}

bool has_wait_companion() {
  return static_cast<bool>(companion());
}

}  // namespace tenvo
