// Which mail servers count as the loopback interface for a log in without TLS: only 127.0.0.1 and ::1.
#include "platform/loopback.h"

#include <gtest/gtest.h>

namespace tenvo {
namespace {

TEST(LoopbackTest, OnlyTheTwoSelfAddressesCount) {
  static const struct {
    const char* host;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},  {"::1", true},          {"[::1]", true},      {"::ffff:127.0.0.1", true},
      {"localhost", true},  {"127.0.0.2", false},   {"127.1.2.3", false}, {"::ffff:127.0.0.2", false},
      {"192.0.2.7", false}, {"2001:db8::1", false}, {"", false},          {"host.invalid", false},
  };
  for (const auto& c : cases) EXPECT_EQ(only_on_loopback(c.host), c.loopback) << c.host;
}

}  // namespace
}  // namespace tenvo
