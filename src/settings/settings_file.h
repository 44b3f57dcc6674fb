// The settings file QUORBELA.INI in the working directory: lines "key=value", read only. Besides the
// database kind and credentials it holds the installation's own keys (registered name, mail security).
// Lines end with CR LF, a lone LF or a lone CR and hold at most 110 characters (UTF-8 code points; an
// invalid byte counts as one); the rest of a longer line is the next line. A line without "=" is skipped.
// Bytes pass through unchanged; a UTF-8 byte order mark at the start is skipped.
#pragma once

#include <string>

namespace tenvo {

// The value of a key (trimmed), empty when the file or the key is missing. The last matching line wins.
void pgsp011(const std::string& key, std::string& value);
// Key normalisation: the first `length` characters, upper-cased and stripped of accents.
void pabp016(const std::string& text, int length, std::string& result);

// The institution's registered name: "INSTITUICAO" of the settings file, at most 50 characters, with any
// invalid UTF-8 byte replaced (it goes into letters and mail headers).
std::string registered_name();

}  // namespace tenvo
