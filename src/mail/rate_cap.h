// The cap on messages begun in any 60 seconds ("SMTP-POR-MINUTO") over a whole run: each message
// offered takes a stamp, set once it reaches its mail transaction (or ends without one), and the next
// message waits until the oldest of the last `per_minute` stamps has left the window.
#pragma once

#include <deque>
#include <memory>
#include <optional>

#include "platform/clock.h"

namespace tenvo {

class RateCap {
 public:
  // When one message reached its mail transaction or ended without one; empty while on its way there.
  using Stamp = std::shared_ptr<std::optional<Clock::Steady>>;

  // per_minute 0 or less: no cap. REQUIRES: the clock outlives the cap.
  RateCap(const Clock& clock, int per_minute) : clock_(clock), per_minute_(per_minute) {}

  // How long the cap still holds the next message back; zero when it may begin. While the oldest
  // message that counts is still on its way, a while of one second.
  Clock::Steady::duration held() const;
  // A message begins: its stamp, to be set with mark() (kept by the cap while it counts).
  Stamp begin();
  // Sets the stamp to now, unless set already.
  void mark(const Stamp& stamp) const;

 private:
  const Clock& clock_;
  int per_minute_;
  std::deque<Stamp> begun_;  // the last messages begun, the latest last
};

}  // namespace tenvo
