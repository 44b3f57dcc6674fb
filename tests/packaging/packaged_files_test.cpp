// The files the package installs beside the programs: the systemd units and the examples that the
// documentation shows, the environment every documented way of starting a run gives it, and the example
// settings file, read by the program's own settings reader.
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

TEST(PackagedFilesTest, DocumentationShowsEachUnitAndExampleAsItIs) {
  const std::string running = source_file("doc/running.md");
  const std::pair<const char*, const char*> shown[] = {
      {"packaging/systemd/tenvo.service", "ini"},
      {"packaging/systemd/tenvo.timer", "ini"},
      {"packaging/examples/tenvo-failure-mail.service", "ini"},
      {"packaging/examples/tenvo.cron", "cron"},
  };
  for (const auto& [file, language] : shown) {
    EXPECT_NE(running.find("```" + std::string(language) + "\n" + source_file(file) + "```\n"),
              std::string::npos)
        << file;
  }
}

// The values that follow `name=` in a text, in order.
std::vector<std::string> values_of(const std::string& text, const std::string& name) {
  std::vector<std::string> values;
  for (size_t at = text.find(name + "="); at != std::string::npos; at = text.find(name + "=", at + 1)) {
    const size_t start = at + name.size() + 1;
    values.push_back(text.substr(start, text.find_first_of(" \n`'\"", start) - start));
  }
  return values;
}

// A run started as the README, the pages and the cron example say finds the service entry, the password
// file and QUORBELA.INI where tenvo.service has them: cron and sudo give a run none of the unit's
// environment, so each command names it again.
TEST(PackagedFilesTest, EveryDocumentedStartGivesTheUnitsEnvironment) {
  const std::string unit = source_file("packaging/systemd/tenvo.service");
  const std::vector<std::string> working = values_of(unit, "WorkingDirectory");
  ASSERT_EQ(working.size(), 1u);
  for (const char* name : {"PGSERVICEFILE", "PGPASSFILE"}) {
    const std::vector<std::string> in_unit = values_of(unit, "Environment=" + std::string(name));
    ASSERT_EQ(in_unit.size(), 1u) << name;
    for (const char* file : {"README.md", "doc/running.md", "doc/run-log.md", "doc/troubleshooting.md",
                             "packaging/examples/tenvo.cron", "packaging/debian/NEWS"}) {
      for (const std::string& value : values_of(source_file(file), name)) {
        // The variable named, not set; or set to no file on purpose, to show what happens without one.
        if (value.empty() || value[0] != '/' || value == "/dev/null") continue;
        EXPECT_EQ(value, in_unit[0]) << file << ": " << name;
      }
    }
  }
  const std::string cron = source_file("packaging/examples/tenvo.cron");
  EXPECT_NE(cron.find("cd " + working[0] + " && "), std::string::npos);
  EXPECT_EQ(values_of(cron, "PGSERVICEFILE").size(), 1u);
  EXPECT_EQ(values_of(cron, "PGPASSFILE").size(), 1u);
  for (const char* file : {"README.md", "doc/running.md", "doc/troubleshooting.md"}) {
    const std::string text = source_file(file);
    for (size_t at = text.find(" tenvo --"); at != std::string::npos; at = text.find(" tenvo --", at + 1)) {
      if (at + 9 >= text.size() || text[at + 9] < 'a' || text[at + 9] > 'z') continue;  // not an option
      const size_t command = text.rfind("sudo -u tenvo ", at);
      ASSERT_NE(command, std::string::npos) << file << ": a run not as the account tenvo";
      const std::string as_unit = "sudo -u tenvo env -C " + working[0] + " ";
      EXPECT_EQ(text.compare(command, as_unit.size(), as_unit), 0)
          << file << ": " << text.substr(command, at - command);
    }
  }
}

// Every key of the settings page's QUORBELA.INI table is in the example, commented out: the example as it is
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
