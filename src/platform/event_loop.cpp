#include "platform/event_loop.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <stdexcept>

#include "platform/stop_signal.h"

namespace tenvo {

void EventLoop::join(Participant& participant) {
  if (std::find(participants_.begin(), participants_.end(), &participant) == participants_.end()) {
    participants_.push_back(&participant);
  }
}

void EventLoop::leave(Participant& participant) {
  participants_.erase(std::remove(participants_.begin(), participants_.end(), &participant),
                      participants_.end());
}

int EventLoop::wait_once(int fd, short events, int timeout_ms) {
  if (dispatching_) throw std::logic_error("a wait was begun inside the work of another wait");
  const Clock::time_point start = Clock::now();
  Clock::time_point wake =
      timeout_ms < 0 ? Clock::time_point::max() : start + std::chrono::milliseconds(timeout_ms);

  std::vector<pollfd> fds;
  if (fd >= 0) fds.push_back({fd, events, 0});
  // Where each participant's descriptors begin in fds; a copy, so that one leaving meanwhile is safe.
  const std::vector<Participant*> members = participants_;
  std::vector<size_t> starts;
  starts.reserve(members.size() + 1);
  for (Participant* member : members) {
    starts.push_back(fds.size());
    member->watch(fds, wake);
  }
  starts.push_back(fds.size());
  // A stop signal ends a wait at once, also one that comes just before the poll; the loop's waits after
  // the one it ended no longer watch for it (its descriptor stays readable).
  const int stop = stop_woke_ ? -1 : stop_wake_descriptor();
  if (stop >= 0) fds.push_back({stop, POLLIN, 0});

  long long wait_ms = -1;
  if (wake != Clock::time_point::max()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
    wait_ms = std::clamp<long long>(left, 0, INT_MAX);
  }
  const int polled = poll(fds.data(), fds.size(), static_cast<int>(wait_ms));
  const bool failed = polled < 0 && errno != EINTR;
  if (polled < 0) {
    for (pollfd& entry : fds) entry.revents = 0;
  }
  if (stop >= 0 && (fds.back().revents != 0 || stop_requested())) stop_woke_ = true;

  dispatching_ = true;
  try {
    for (size_t i = 0; i < members.size(); ++i) {
      if (std::find(participants_.begin(), participants_.end(), members[i]) == participants_.end()) continue;
      members[i]->ready(std::span<const pollfd>(fds.data() + starts[i], starts[i + 1] - starts[i]));
    }
  } catch (...) {
    dispatching_ = false;
    throw;
  }
  dispatching_ = false;

  if (failed) return -1;
  return fd >= 0 ? fds[0].revents : 0;
}

}  // namespace tenvo
