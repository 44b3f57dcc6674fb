// The files the package installs beside the programs: the systemd units that the README shows, and the
// example settings file, read by the program's own settings reader.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "settings/settings_file.h"
#include "support/process.h"
#include "support/settings_table.h"

namespace tenvo {
namespace {

using test::source_file;

TEST(PackagedFilesTest, ReadmeShowsEachUnitFileAsItIs) {
  const std::string readme = source_file("README.md");
  for (const char* unit : {"packaging/systemd/tenvo.service", "packaging/systemd/tenvo.timer"}) {
    EXPECT_NE(readme.find("```ini\n" + source_file(unit) + "```\n"), std::string::npos) << unit;
  }
}

// Every key of the README's QUORBELA.INI table is in the example, commented out: the example as it is
// sets nothing, and each key with its "; " removed reads back as the value shown.
TEST(PackagedFilesTest, ExampleSettingsFileSetsNothingUntilAKeyIsUncommented) {
  std::set<std::string> documented;
  for (const auto& [key, default_text] : test::documented_settings()) documented.insert(key);
  ASSERT_FALSE(documented.empty());

  const std::string example = test::example_settings_file();
  std::istringstream lines(example);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 100u) << line;  // the reader splits lines of more than 110 characters
  }
  const std::vector<std::pair<std::string, std::string>> commented = test::example_settings();
  std::set<std::string> keys;
  for (const auto& [key, shown] : commented) keys.insert(key);
  EXPECT_EQ(keys, documented);

  test::TempDir dir("tenvo-example-");
  test::WorkingDirectory inside(dir.path());
  dir.write("QUORBELA.INI", example);
  for (const auto& [key, shown] : commented) {
    std::string value = "junk";
    read_file_setting(key, value);
    EXPECT_EQ(value, "") << key;
  }
  for (const auto& [key, shown] : commented) {
    std::string uncommented = example;
    uncommented.replace(uncommented.find("; " + key + "="), 2, "");
    dir.write("QUORBELA.INI", uncommented);
    std::string value = "junk";
    read_file_setting(key, value);
    EXPECT_EQ(value, shown) << key;
  }
}

}  // namespace
}  // namespace tenvo
