// The pause after a 421 ("closing"): one second, doubling with each further 421 up to a minute, started
// over by a mail that went; other refusals change nothing.
#include "mail/server_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace tenvo {
namespace {

using std::chrono::seconds;

TEST(ServerWatchTest, A421PausesDoubleUpToAMinuteAndASuccessStartsThemOver) {
  static const struct {
    const char* what;
    std::vector<int> codes;    // of the mails in the order they ended
    long long paused_seconds;  // the pause after the last one
  } cases[] = {
      {"one 421", {421}, 1},
      {"two in a row", {421, 421}, 2},
      {"seven in a row reach the minute", {421, 421, 421, 421, 421, 421, 421}, 60},
      {"and stay there", {421, 421, 421, 421, 421, 421, 421, 421, 421}, 60},
      {"a success starts over", {421, 421, 421, 0, 421}, 1},
      {"another refusal changes nothing", {421, 421, 550, 451, 421}, 4},
      {"no 421", {451, 550, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ServerWatch watch(5);
    std::chrono::steady_clock::time_point at{std::chrono::hours(1)};
    for (int code : c.codes) {
      // Each mail ends once the pause before it is over, as the run offers it no sooner.
      at += watch.paused(at);
      watch.ended(code, at);
    }
    EXPECT_EQ(std::chrono::duration_cast<seconds>(watch.paused(at)).count(), c.paused_seconds);
  }
}

}  // namespace
}  // namespace tenvo
