// The stop signals: the first is recorded, said on standard error and wakes the wait it came in, and the
// program goes on; a second ends it at once by that signal, after the way back; a signal ignored at the
// start stays ignored. Each case runs in a child process, since what a signal records lasts for the
// process.
#include "platform/stop_signal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/event_loop.h"

namespace tenvo {
namespace {

const struct {
  const char* name;
  int number;
} kStopSignals[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};

// The way back of the tests: a line on standard error, which the parent looks for.
void way_back() {
  const char text[] = "way back taken\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, sizeof text - 1);
}

// The handlers the child starts from, whatever the test runner left.
void default_actions() {
  for (const auto& s : kStopSignals) signal(s.number, SIG_DFL);
}

// Raises the signal while the loop prepares its wait, after every check before the poll: only the
// wake-up descriptor can end that wait.
class RaiseBeforePoll : public EventLoop::Participant {
 public:
  explicit RaiseBeforePoll(int number) : number_(number) {}
  void watch(std::vector<pollfd>&, EventLoop::Clock::time_point&) override { raise(number_); }
  void ready(std::span<const pollfd>) override {}

 private:
  int number_;
};

// In the child: the signal comes just before the loop's poll, which has no limit of its own; exit code 0
// when the wait ended and the signal is recorded, with its descriptor readable.
[[noreturn]] void wake_the_wait(int number) {
  default_actions();
  alarm(60);  // a wait the signal did not end fails the case instead of hanging it
  catch_stop_signals(way_back);
  if (stop_requested()) _exit(2);
  EventLoop loop;
  RaiseBeforePoll raiser(number);
  loop.join(raiser);
  loop.wait_once(-1, 0, -1);
  loop.leave(raiser);
  pollfd wake{stop_wake_descriptor(), POLLIN, 0};
  const bool readable = poll(&wake, 1, 0) == 1;
  _exit(stop_signal_received() == number && readable ? 0 : 3);
}

TEST(StopSignalTest, TheFirstSignalIsRecordedAndWakesTheWaitItCameIn) {
  for (const auto& s : kStopSignals) {
    SCOPED_TRACE(s.name);
    const std::string notice =
        std::string("Quorbela: Parada pedida \\(") + s.name + "\\): nenhuma carta nova";
    EXPECT_EXIT(wake_the_wait(s.number), ::testing::ExitedWithCode(0), notice);
  }
}

TEST(StopSignalTest, ASecondSignalTakesTheWayBackAndEndsTheProgramByItself) {
  const struct {
    int first;
    int second;
  } cases[] = {{SIGTERM, SIGTERM}, {SIGINT, SIGTERM}, {SIGHUP, SIGINT}, {SIGTERM, SIGHUP}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    EXPECT_EXIT(
        {
          default_actions();
          catch_stop_signals(way_back);
          raise(c.first);
          if (stop_signal_received() != c.first) _exit(3);
          raise(c.second);
          _exit(4);
        },
        ::testing::KilledBySignal(c.second), "way back taken");
  }
}

TEST(StopSignalTest, ASignalIgnoredAtTheStartStaysIgnored) {
  // As under nohup: the hang-up neither stops the run nor ends it.
  EXPECT_EXIT(
      {
        default_actions();
        signal(SIGHUP, SIG_IGN);
        catch_stop_signals(way_back);
        raise(SIGHUP);
        _exit(stop_requested() ? 3 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tenvo
