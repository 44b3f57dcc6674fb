// The settings file QUORBELA.INI in the working directory: lines "key=value", read only. Besides the
// database kind and credentials it holds the installation's own keys (registered name, mail security).
#pragma once

#include <string>

namespace tenvo {

// The value of a key (trimmed), empty when the file or the key is missing. The last matching line wins.
void pgsp011(const std::string& key, std::string& value);
// Key normalisation: the first `length` characters, upper-cased and stripped of accents.
void pabp016(const std::string& text, int length, std::string& result);

// The institution's registered name: "INSTITUICAO" of the settings file, at most 50 characters.
std::string registered_name();

}  // namespace tenvo
