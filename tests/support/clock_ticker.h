// An event-loop participant for tests that moves a fake clock on by a fixed step at every wait of the
// loop, and keeps each wait short: time limits of the fake clock (the rate cap's minute) then pass in a
// few real milliseconds, wherever the program waits.
#pragma once

#include <algorithm>
#include <chrono>

#include "platform/event_loop.h"
#include "support/fake_clock.h"

namespace tenvo::test {

class ClockTicker final : public EventLoop::Participant {
 public:
  ClockTicker(EventLoop& loop, FakeClock& clock, std::chrono::milliseconds step)
      : loop_(loop), clock_(clock), step_(step) {
    loop_.join(*this);
  }
  ~ClockTicker() override { loop_.leave(*this); }
  ClockTicker(const ClockTicker&) = delete;
  ClockTicker& operator=(const ClockTicker&) = delete;

  void watch(std::vector<pollfd>&, EventLoop::Clock::time_point& wake) override {
    wake = std::min(wake, EventLoop::Clock::now() + std::chrono::milliseconds(1));
  }
  void ready(std::span<const pollfd>) override { clock_.advance(step_); }

 private:
  EventLoop& loop_;
  FakeClock& clock_;
  std::chrono::milliseconds step_;
};

}  // namespace tenvo::test
