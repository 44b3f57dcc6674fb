/*
 * Reads two files of the source tree and extracts setting keys with the values shown for them: the
 * last cell of each Markdown table row, and the commented assignments of the example file. Both
 * parsers share one rule for what a key looks like and skip lines that do not fit it.
 */
#include "support/settings_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tenvo::test {

namespace {

// Where the table lives and the heading it follows: the one place to change when it moves.
constexpr char kTableFile[] = "doc/settings.md";
// Searched for literally; the first occurrence in the document counts.
constexpr char kTableHeading[] = "## QUORBELA.INI";
constexpr char kExampleFile[] = "packaging/QUORBELA.INI.example";

// The key a text starts with: upper-case letters, digits and "-", at least one character.
std::string leading_key(const std::string& text) {
  // A hyphen counts only after the first character: "-A" gives an empty key, "A-1=x" gives "A-1".
  size_t n = 0;
  while (n < text.size() && ((text[n] >= 'A' && text[n] <= 'Z') || (text[n] >= '0' && text[n] <= '9') ||
                             (n > 0 && text[n] == '-'))) {
    ++n;
  }
  return text.substr(0, n);
}

}  // namespace

std::string source_file(const std::string& path) {
  std::ifstream in(std::string(TENVO_SOURCE_DIR) + "/" + path, std::ios::binary);
  // A failed expectation does not stop the test, so the function goes on and returns an empty
  // text.
  EXPECT_TRUE(in) << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::map<std::string, std::string> documented_settings() {
  const std::string doc = source_file(kTableFile);
  const size_t section = doc.find(kTableHeading);
  EXPECT_NE(section, std::string::npos) << kTableHeading;
  if (section == std::string::npos) return {};
  const size_t header = doc.find("| Key |", section);
  // The table ends at the first blank line after its header row.
  const std::string table = doc.substr(section, doc.find("\n\n", header) - section);
  std::map<std::string, std::string> documented;
  for (size_t at = table.find("\n| `"); at != std::string::npos; at = table.find("\n| `", at + 1)) {
    const std::string key = leading_key(table.substr(at + 4));
    // The first cell must hold the key alone between backticks; other rows are skipped.
    if (key.empty() || table.compare(at + 4 + key.size(), 3, "` |") != 0) continue;
    const size_t line_end = table.find('\n', at + 1);
    const std::string row =
        table.substr(at + 1, line_end == std::string::npos ? std::string::npos : line_end - at - 1);
    // The last cell: between the last two bars.
    const size_t last_bar = row.rfind('|');
    // In "| `A` | Text | 10 |" the last bar is at 18 and " | " is found at 12, so the cell is the
    // 3 characters from 15, "10 ", trimmed to "10".
    const size_t before = row.rfind(" | ", last_bar - 1);
    std::string cell = row.substr(before + 3, last_bar - before - 3);
    while (!cell.empty() && cell.back() == ' ') cell.pop_back();
    documented[key] = cell;
  }
  return documented;
}

std::string example_settings_file() {
  return source_file(kExampleFile);
}

std::vector<std::pair<std::string, std::string>> example_settings() {
  std::vector<std::pair<std::string, std::string>> commented;
  std::istringstream lines(example_settings_file());
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("; ", 0) != 0) continue;
    const std::string key = leading_key(line.substr(2));
    // In "; A=1" the key is "A", the "=" is at 3 and the value starts at 4. Prose such as "; Some
    // text" yields the key "S" with no "=" after it and is skipped.
    if (key.empty() || line.compare(2 + key.size(), 1, "=") != 0) continue;
    commented.emplace_back(key, line.substr(3 + key.size()));
  }
  return commented;
}

}  // namespace tenvo::test
