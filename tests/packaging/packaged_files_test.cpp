// The files the package installs beside the programs: the systemd units that the README shows, and the
// example settings file, read by the program's own settings reader.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "settings/settings_file.h"
#include "support/process.h"

namespace tenvo {
namespace {

// The key of a text that starts with it: upper-case letters, digits and "-", at least one character.
std::string leading_key(const std::string& text) {
  size_t n = 0;
  while (n < text.size() && ((text[n] >= 'A' && text[n] <= 'Z') || (text[n] >= '0' && text[n] <= '9') ||
                             (n > 0 && text[n] == '-'))) {
    ++n;
  }
  return text.substr(0, n);
}

std::string source_file(const std::string& path) {
  std::ifstream in(std::string(TENVO_SOURCE_DIR) + "/" + path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(PackagedFilesTest, ReadmeShowsEachUnitFileAsItIs) {
  const std::string readme = source_file("README.md");
  for (const char* unit : {"packaging/systemd/tenvo.service", "packaging/systemd/tenvo.timer"}) {
    EXPECT_NE(readme.find("```ini\n" + source_file(unit) + "```\n"), std::string::npos) << unit;
  }
}

// Every key of the README's QUORBELA.INI table is in the example, commented out: the example as it is
// sets nothing, and each key with its "; " removed reads back as the value shown.
TEST(PackagedFilesTest, ExampleSettingsFileSetsNothingUntilAKeyIsUncommented) {
  const std::string readme = source_file("README.md");
  const size_t section = readme.find("### QUORBELA.INI");
  ASSERT_NE(section, std::string::npos);
  const std::string table =
      readme.substr(section, readme.find("\n\n", readme.find("| Key |", section)) - section);
  std::set<std::string> documented;
  for (size_t at = table.find("\n| `"); at != std::string::npos; at = table.find("\n| `", at + 1)) {
    const std::string key = leading_key(table.substr(at + 4));
    if (!key.empty() && table.compare(at + 4 + key.size(), 3, "` |") == 0) documented.insert(key);
  }
  ASSERT_FALSE(documented.empty());

  const std::string example = source_file("packaging/QUORBELA.INI.example");
  std::vector<std::pair<std::string, std::string>> commented;  // key, value as shown
  std::set<std::string> keys;
  std::istringstream lines(example);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 100u) << line;  // the reader splits lines of more than 110 characters
    if (line.rfind("; ", 0) != 0) continue;
    const std::string key = leading_key(line.substr(2));
    if (key.empty() || line.compare(2 + key.size(), 1, "=") != 0) continue;
    commented.emplace_back(key, line.substr(3 + key.size()));
    keys.insert(key);
  }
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
