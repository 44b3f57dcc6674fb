// The check of the settings file before a run contacts anything: a value outside what its key accepts
// is refused (the run ends with status 64), and a key that looks like a misspelt known one, or stored
// credentials in a file that other accounts may read, are warned about.
#pragma once

#include <string>
#include <vector>

#include "settings/setting_registry.h"

namespace tenvo {

struct SettingsCheck {
  // One line each: the key, the value and what the key accepts.
  std::vector<std::string> refusals;
  // One line each, without the "Aviso: " that shows them.
  std::vector<std::string> warnings;
};

// Checks the settings file of the working directory, whose values `settings` holds as read_settings
// left them. Neither changes nor contacts anything.
SettingsCheck check_settings(const Settings& settings);
// The known key a file's key looks like a misspelling of: the same letters in another case or without
// accents, or a few letters apart; empty when it is a known key itself or like none.
std::string misspelt_key_of(const std::string& file_key);

}  // namespace tenvo
