/*
 * Points a test process at one lane before its first test runs. A global GoogleTest environment,
 * registered while static objects are initialised, gets the number from ctest_lane and passes it
 * to use_lane, which loads that lane's variables and then blocks on its lock file. Both report
 * trouble by throwing, and SetUp turns the exception into a failure. The state they share is the
 * process environment, so anything that depends on the lane's variables must read them after
 * SetUp.
 */
#include "support/test_lane.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace tenvo::test {
namespace {

// The resource type of the lanes in the spec file that scripts/test-env writes.
constexpr const char* kLaneResource = "lumbra_prd";

std::string env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? value : "";
}

// Compares whole items, so "lumbra_prd" is found in "smtp,lumbra_prd" but not in "lumbra_prd2".
// Blanks around an item count as part of it.
bool lists(const std::string& comma_list, const std::string& item) {
  size_t start = 0;
  while (start <= comma_list.size()) {
    size_t end = comma_list.find(',', start);
    if (end == std::string::npos) end = comma_list.size();
    if (comma_list.compare(start, end - start, item) == 0) return true;
    start = end + 1;
  }
  return false;
}

// The limit of two digits keeps std::stoi from overflowing; the digit check rules out signs and
// blanks. `what` names the variable in the error.
int lane_number(const std::string& text, const std::string& what) {
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) {
    throw std::runtime_error(what + ": not a lane number: '" + text + "'");
  }
  return std::stoi(text);
}

// Sets the lane before the first test and fails the whole program, with the reason, when it cannot.
class LaneEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    try {
      use_lane(ctest_lane());
    } catch (const std::exception& e) {
      FAIL() << e.what();
    }
  }
};

// GoogleTest takes ownership of the environment. Nothing refers to this object by name, so its
// translation unit must be linked in explicitly for the registration to happen.
[[maybe_unused]] const ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new LaneEnvironment);

}  // namespace

int ctest_lane() {
  const std::string count = env("CTEST_RESOURCE_GROUP_COUNT");
  if (count.empty()) return 0;
  const int groups = lane_number(count, "CTEST_RESOURCE_GROUP_COUNT");
  std::string upper = kLaneResource;
  // CTest puts the resource type in upper case in the variable's name, but leaves it as written in
  // the group's list.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (int g = 0; g < groups; ++g) {
    const std::string group = "CTEST_RESOURCE_GROUP_" + std::to_string(g);
    if (!lists(env(group), kLaneResource)) continue;
    // "id:3,slots:1"
    const std::string given = env(group + "_" + upper);
    const std::string prefix = "id:";
    const size_t comma = given.find(',');
    if (given.rfind(prefix, 0) != 0 || comma == std::string::npos) {
      throw std::runtime_error(group + "_" + upper + ": unexpected value '" + given + "'");
    }
    // For "id:12,slots:1" the comma is at 5, so the substring starts at 3, has length 2 and yields
    // lane 12.
    return lane_number(given.substr(prefix.size(), comma - prefix.size()), group + "_" + upper);
  }
  return 0;
}

void use_lane(int lane) {
  const std::string dir = env("TENVO_ENV_DIR");
  if (dir.empty()) return;
  const std::string name = dir + "/lane" + std::to_string(lane);
  std::ifstream in(name + ".env");
  if (!in) {
    throw std::runtime_error("no lane " + std::to_string(lane) + " in " + dir + " (scripts/test-env start " +
                             std::to_string(lane + 1) + " starts that many)");
  }
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (eq == 0 || eq == std::string::npos)
      throw std::runtime_error(name + ".env: unexpected line '" + line + "'");
    // Splits at the first '=', so a value may itself contain '='. The lane's value replaces one
    // already set.
    setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
  }
  // Never closed: the lock ends with the process. Close-on-exec keeps it from the programs it runs.
  const int fd = open((name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error(name + ".lock: " + std::strerror(errno));
  // A signal can interrupt the wait for another process's lock; only then is the call repeated.
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) throw std::runtime_error(name + ".lock: " + std::strerror(errno));
  }
}

}  // namespace tenvo::test
