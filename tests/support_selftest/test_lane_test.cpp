// The lane a test process takes from the variables CTest sets for its resource groups: the group that
// asks for lumbra_prd names the lane, whatever other groups or resource types come with it.
#include "support/test_lane.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tenvo::test {
namespace {

using Variables = std::vector<std::pair<std::string, std::string>>;

// Sets CTest's variables for one case and puts back what the process had (its own lane) afterwards.
class ResourceVariables {
 public:
  // Clears every name in kNames before setting the case's own variables, so that neither the
  // process's real lane nor an earlier case can influence the result.
  explicit ResourceVariables(const Variables& set) {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      // The value is copied at once, because the pointer from getenv may not survive the changes
      // that follow. nullopt keeps "not set" apart from "set to empty".
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
    for (const auto& [name, value] : set) setenv(name.c_str(), value.c_str(), 1);
  }
  // Removes a variable that was not set before, rather than leaving it empty, so the environment
  // is exactly as it was.
  ~ResourceVariables() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  // Only these names are cleared and restored. A case that uses another variable, such as one for
  // a third group, must add it here or it stays set for later tests.
  static constexpr const char* kNames[] = {
      "CTEST_RESOURCE_GROUP_COUNT",  "CTEST_RESOURCE_GROUP_0", "CTEST_RESOURCE_GROUP_0_LUMBRA_PRD",
      "CTEST_RESOURCE_GROUP_0_SMTP", "CTEST_RESOURCE_GROUP_1", "CTEST_RESOURCE_GROUP_1_LUMBRA_PRD"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Where two types or groups are present their ids differ, so taking the wrong one shows:
// "smtp,lumbra_prd" must give 12, not the 1 of smtp. Having groups but none of lumbra_prd counts
// as having no lane and gives 0.
TEST(TestLaneTest, TheGroupAskingForLumbraPrdNamesTheLane) {
  const struct {
    const char* name;
    Variables variables;
    int lane;
  } cases[] = {
      {"no groups: lane 0", {}, 0},
      {"one group",
       {{"CTEST_RESOURCE_GROUP_COUNT", "1"},
        {"CTEST_RESOURCE_GROUP_0", "lumbra_prd"},
        {"CTEST_RESOURCE_GROUP_0_LUMBRA_PRD", "id:4,slots:1"}},
       4},
      {"two types in the group",
       {{"CTEST_RESOURCE_GROUP_COUNT", "1"},
        {"CTEST_RESOURCE_GROUP_0", "smtp,lumbra_prd"},
        {"CTEST_RESOURCE_GROUP_0_SMTP", "id:1,slots:1"},
        {"CTEST_RESOURCE_GROUP_0_LUMBRA_PRD", "id:12,slots:1"}},
       12},
      {"the second group",
       {{"CTEST_RESOURCE_GROUP_COUNT", "2"},
        {"CTEST_RESOURCE_GROUP_0", "smtp"},
        {"CTEST_RESOURCE_GROUP_0_SMTP", "id:7,slots:1"},
        {"CTEST_RESOURCE_GROUP_1", "lumbra_prd"},
        {"CTEST_RESOURCE_GROUP_1_LUMBRA_PRD", "id:2,slots:1"}},
       2},
      {"no group of lumbra_prd",
       {{"CTEST_RESOURCE_GROUP_COUNT", "1"},
        {"CTEST_RESOURCE_GROUP_0", "smtp"},
        {"CTEST_RESOURCE_GROUP_0_SMTP", "id:3,slots:1"}},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one pass of the loop, so the environment is restored before the next case.
    ResourceVariables variables(c.variables);
    EXPECT_EQ(ctest_lane(), c.lane);
  }
}

// The cases fail at different points. "one" is rejected as a group count; "slots:1" lacks the
// "id:" prefix; "id:x,slots:1" has the right shape, but its "x" is not a number; and the missing
// variable reads as empty text, which also lacks the prefix.
TEST(TestLaneTest, VariablesNotOfCTestsFormAreRefused) {
  const struct {
    const char* name;
    Variables variables;
  } cases[] = {
      {"count not a number", {{"CTEST_RESOURCE_GROUP_COUNT", "one"}}},
      {"no id",
       {{"CTEST_RESOURCE_GROUP_COUNT", "1"},
        {"CTEST_RESOURCE_GROUP_0", "lumbra_prd"},
        {"CTEST_RESOURCE_GROUP_0_LUMBRA_PRD", "slots:1"}}},
      {"id not a number",
       {{"CTEST_RESOURCE_GROUP_COUNT", "1"},
        {"CTEST_RESOURCE_GROUP_0", "lumbra_prd"},
        {"CTEST_RESOURCE_GROUP_0_LUMBRA_PRD", "id:x,slots:1"}}},
      {"lane missing", {{"CTEST_RESOURCE_GROUP_COUNT", "1"}, {"CTEST_RESOURCE_GROUP_0", "lumbra_prd"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResourceVariables variables(c.variables);
    EXPECT_THROW(ctest_lane(), std::runtime_error);
  }
}

}  // namespace
}  // namespace tenvo::test
