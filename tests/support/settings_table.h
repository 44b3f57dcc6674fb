// The settings as the documentation shows them: the table of QUORBELA.INI keys (`| Key | Meaning |
// Default |`) and the example settings file that the package installs, read from the source tree.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tenvo::test {

// A file of the source tree, whole; empty (and a failed expectation) when it cannot be read.
std::string source_file(const std::string& path);
// The documented keys with their Default column, as written.
std::map<std::string, std::string> documented_settings();
// The lines "; KEY=value" of the example settings file: each key with the value it shows.
std::vector<std::pair<std::string, std::string>> example_settings();
// The example settings file as it is.
std::string example_settings_file();

}  // namespace tenvo::test
