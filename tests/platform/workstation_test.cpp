// The workstation name from the host name.
#include "platform/workstation.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/text.h"

namespace tenvo {
namespace {

TEST(WorkstationName, HostNameCutToTheMaximum) {
  const std::string name = workstation_name(128);
  std::ifstream kernel("/proc/sys/kernel/hostname");
  std::string expected;
  // The kernel's own record is an independent source for the expected name; where that file cannot
  // be read, only the checks below apply.
  if (std::getline(kernel, expected)) {
    EXPECT_EQ(name, cut(expected, 128));
  }
  ASSERT_FALSE(name.empty()) << "this machine has no host name";
  EXPECT_TRUE(valid_utf8(name));

  static const struct { int max_length; } cases[] = {{1}, {3}, {16}, {64}, {255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_length);
    const std::string cut_name = workstation_name(c.max_length);
    // For 255 the expected value is still the name already cut at 128, which holds because Linux
    // host names are at most 64 bytes.
    EXPECT_EQ(cut_name, cut(name, static_cast<size_t>(c.max_length)));
    EXPECT_LE(char_length(cut_name), static_cast<size_t>(c.max_length));
  }
  EXPECT_EQ(workstation_name(0), "");
  // Kept out of the loop above, whose cast would turn -1 into the largest size_t.
  EXPECT_EQ(workstation_name(-1), "");
}

}  // namespace
}  // namespace tenvo
