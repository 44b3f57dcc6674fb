// The program's one place of waiting. Everything that waits for a socket (the database connection for
// an answer, the mail sessions for their servers) waits through one EventLoop, which polls the waiter's
// socket together with those of every participant and moves the participants on meanwhile: one wait
// never holds up the other work, and there is no other wait in the program.
#pragma once

#include <poll.h>

#include <chrono>
#include <span>
#include <vector>

namespace tenvo {

class EventLoop {
 public:
  using Clock = std::chrono::steady_clock;

  // Work that goes on while the program waits (the mail sessions). Between two polls it says what it
  // waits for; after a poll it is handed what became ready and moves its own state on. ready() may only
  // do that (read, write, take outcomes): a wait begun inside it throws std::logic_error.
  class Participant {
   public:
    virtual ~Participant() = default;
    // Appends the descriptors it waits for and brings `wake` forward to its next deadline, if sooner.
    virtual void watch(std::vector<pollfd>& fds, Clock::time_point& wake) = 0;
    // Called after every poll with the descriptors it appended (their revents set, in its order), also
    // when none became ready: a deadline may have passed.
    virtual void ready(std::span<const pollfd> fds) = 0;
  };

  EventLoop() = default;
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // REQUIRES: the participant leaves before it is destroyed; joining twice is joining once.
  void join(Participant& participant);
  void leave(Participant& participant);

  // One wait: polls fd for `events` (fd below 0: nothing of the caller's) together with every
  // participant, for at most timeout_ms (below 0: no limit of the caller's) or until a participant's
  // deadline, or (the loop's first wait since) a stop signal came (stop_signal.h), then moves the
  // participants on. Returns fd's revents (0 when fd did not become ready or there is none), or -1 when poll
  // failed other than by a signal. Callers loop until what they wait for has happened. Throws
  // std::logic_error when called from inside a participant's ready().
  int wait_once(int fd, short events, int timeout_ms);

  // Whether a participant is being moved on now (a wait would be refused).
  bool inside_participant() const { return dispatching_; }

 private:
  std::vector<Participant*> participants_;
  bool dispatching_ = false;
  bool stop_woke_ = false;  // a wait has returned for a stop signal
};

}  // namespace tenvo
