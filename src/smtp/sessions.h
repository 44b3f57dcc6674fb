// Several SMTP deliveries under way at once on the program's one thread: each is a client of its own
// (its own connection, log in, mail transaction and QUIT), and all of them move on whenever the
// program waits through the event loop, for them or for anything else (the database). The sessions are
// a participant of that loop: they hand it libcurl's sockets and timer and the mail transactions'
// sockets and deadlines, and in ready() only read, write and record outcomes, never wait.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/event_loop.h"
#include "smtp/server.h"

namespace tenvo::smtp {

class Sessions final : public EventLoop::Participant {
 public:
  // Joins the loop. REQUIRES: the loop outlives the sessions.
  explicit Sessions(EventLoop& loop);
  // Leaves the loop and ends the deliveries still under way without an outcome (their connections close).
  ~Sessions() override;
  Sessions(const Sessions&) = delete;
  Sessions& operator=(const Sessions&) = delete;

  // Starts a delivery and hands back its number, which comes back with its outcome; the connection is
  // begun before it returns, and the mail transaction picks the submission's form by the server's EHLO.
  // on_mail_start runs once the log in is done and before MAIL FROM goes, inside a wait: it may only
  // record state.
  long start(const ServerSettings& settings, const Submission& submission,
             std::function<void()> on_mail_start);
  // Ends a delivery under way without an outcome; nothing when it has ended.
  void drop(long number);
  // The deliveries that ended since the last call, with their outcomes, in the order they ended.
  std::vector<std::pair<long, Delivery>> take_ended();

  void watch(std::vector<pollfd>& fds, EventLoop::Clock::time_point& wake) override;
  void ready(std::span<const pollfd> fds) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tenvo::smtp
