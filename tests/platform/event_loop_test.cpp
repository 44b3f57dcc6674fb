// The one wait: the caller's socket and the participants' sockets and deadlines in one poll, and no wait
// from inside a participant's work.
#include "platform/event_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>

namespace tenvo {
namespace {

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    read_end = ends[0];
    write_end = ends[1];
  }
  ~Pipe() {
    close(read_end);
    close(write_end);
  }
};

// Watches one descriptor and, optionally, a deadline; counts what it was handed.
class Watcher : public EventLoop::Participant {
 public:
  explicit Watcher(int fd) : fd_(fd) {}
  void watch(std::vector<pollfd>& fds, EventLoop::Clock::time_point& wake) override {
    fds.push_back({fd_, POLLIN, 0});
    if (deadline_ && *deadline_ < wake) wake = *deadline_;
  }
  void ready(std::span<const pollfd> fds) override {
    ++calls;
    if (!fds.empty() && (fds[0].revents & POLLIN) != 0) ++readable;
    if (loop_to_wait_in != nullptr) loop_to_wait_in->wait_once(-1, 0, 0);
  }
  void wake_at(EventLoop::Clock::time_point when) { deadline_ = when; }

  int calls = 0;
  int readable = 0;
  EventLoop* loop_to_wait_in = nullptr;

 private:
  int fd_;
  std::optional<EventLoop::Clock::time_point> deadline_;
};

TEST(EventLoop, CallerAndParticipantShareOnePoll) {
  EventLoop loop;
  Pipe mine, theirs;
  Watcher watcher(theirs.read_end);
  loop.join(watcher);

  ASSERT_EQ(write(theirs.write_end, "x", 1), 1);
  EXPECT_EQ(loop.wait_once(mine.read_end, POLLIN, 1000), 0) << "the participant's socket ended the wait";
  EXPECT_EQ(watcher.readable, 1);

  ASSERT_EQ(write(mine.write_end, "y", 1), 1);
  EXPECT_NE(loop.wait_once(mine.read_end, POLLIN, 1000) & POLLIN, 0);
  EXPECT_EQ(watcher.calls, 2) << "participants move on at every wait";

  loop.leave(watcher);
  EXPECT_NE(loop.wait_once(mine.read_end, POLLIN, 0) & POLLIN, 0);
  EXPECT_EQ(watcher.calls, 2) << "a participant that left is not called";
}

TEST(EventLoop, ParticipantDeadlineEndsTheWait) {
  EventLoop loop;
  Pipe mine, theirs;
  Watcher watcher(theirs.read_end);
  watcher.wake_at(EventLoop::Clock::now());
  loop.join(watcher);
  // No limit of the caller's: only the participant's deadline can end this wait.
  EXPECT_EQ(loop.wait_once(mine.read_end, POLLIN, -1), 0);
  EXPECT_EQ(watcher.calls, 1);
}

TEST(EventLoop, WaitInsideParticipantIsRefused) {
  EventLoop loop;
  Pipe theirs;
  Watcher watcher(theirs.read_end);
  watcher.loop_to_wait_in = &loop;
  loop.join(watcher);
  EXPECT_THROW(loop.wait_once(-1, 0, 0), std::logic_error);
  EXPECT_FALSE(loop.inside_participant()) << "the refusal leaves the loop usable";
  watcher.loop_to_wait_in = nullptr;
  EXPECT_EQ(loop.wait_once(-1, 0, 0), 0);
}

}  // namespace
}  // namespace tenvo
