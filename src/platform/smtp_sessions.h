// Several SMTP deliveries under way at once on the program's one thread: each is a client of its own
// (its own connection, log in, mail and QUIT, as Client::deliver), and libcurl's multi interface moves
// all of them on while the program waits for any one of them, or for the database.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/smtp_client.h"

namespace tenvo::smtp {

class Sessions {
 public:
  Sessions();
  // Ends the deliveries still under way without an outcome (their connections are closed).
  ~Sessions();
  Sessions(const Sessions&) = delete;
  Sessions& operator=(const Sessions&) = delete;

  // Starts a delivery and hands back its number, which comes back with its outcome. before_mail runs as
  // Client::deliver's does, once the log in is done; it must not wait for anything.
  long start(const ServerSettings& settings, const std::string& sender,
             const std::vector<std::string>& recipients, const std::string& message,
             std::function<void()> before_mail);
  // Deliveries started and not ended yet.
  size_t under_way() const;
  // Moves the deliveries on, waiting for at most timeout_ms (0: not at all) until one of them needs
  // the program or one ends.
  void wait(int timeout_ms);
  // Waits as wait() does, and also for fd to become readable; above 0 when it is (see socket_wait.h).
  int wait_also_for(int fd, int timeout_ms);
  // The deliveries that ended since the last call, with their outcomes, in the order they ended.
  std::vector<std::pair<long, Delivery>> take_ended();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tenvo::smtp
