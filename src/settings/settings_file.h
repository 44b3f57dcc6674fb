// The settings file QUORBELA.INI in the working directory: lines "key=value", read only. Besides the
// database kind and credentials it holds the installation's own keys (registered name, mail security).
// Lines end with CR LF, a lone LF or a lone CR and hold at most 110 characters (UTF-8 code points; an
// invalid byte counts as one); the rest of a longer line is the next line. A line without "=" is skipped.
// Bytes pass through unchanged; a UTF-8 byte order mark at the start is skipped.
// Suite procedures carried here: PGSP011 read_file_setting, PABP016 normalise_setting_key.
#pragma once

#include <string>
#include <vector>

namespace tenvo {

// The value of a key (trimmed), empty when the file or the key is missing. The last matching line wins.
void read_file_setting(const std::string& key, std::string& value);
// The key of every setting line of the file (the text before "=", trimmed), in file order; empty when
// the file is missing or unreadable.
std::vector<std::string> settings_file_keys();
// What the settings file is when a run starts.
enum class SettingsFileState {
  Readable,    // a regular file that could be read to its end
  Missing,     // no file of that name: every key reads empty
  Unreadable,  // there, but no regular file, or opening or reading it failed
};
// Looks at the settings file without blocking on it (a FIFO, a device) and reads it to its end once.
// Fills path with the file's absolute path and, for Unreadable, reason with a short Portuguese text.
SettingsFileState check_settings_file(std::string& path, std::string& reason);
// The folder in which the settings file is looked for (the working directory), absolute when known.
std::string settings_folder();

// Key normalisation: the first `length` characters, upper-cased and stripped of accents.
void normalise_setting_key(const std::string& text, int length, std::string& result);

}  // namespace tenvo
