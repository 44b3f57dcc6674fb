// Waiting for a socket to become readable, and what the program may do meanwhile: while mails are under
// way, a wait for the database moves them on too, so that one wait does not hold up the other.
#pragma once

#include <functional>

namespace tenvo {

// Waits for at most timeout_ms until fd can be read, doing the companion's work meanwhile; returns as
// poll() does for that one descriptor: above 0 when it is readable, 0 on time-out, below 0 on error.
using WaitCompanion = std::function<int(int fd, int timeout_ms)>;

// Waits for fd to become readable for at most timeout_ms, through the companion when one is set.
int wait_readable(int fd, int timeout_ms);

// Sets the companion of every later wait; an empty one makes them plain waits again.
void set_wait_companion(WaitCompanion companion);
bool has_wait_companion();

}  // namespace tenvo
