// Text of a legacy single-byte database: bytes read as Windows-1252, text cut to what Latin-1 or
// Windows-1252 can hold, and cuts that count bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tenvo {

// Every byte that is not part of a valid UTF-8 sequence taken as a Windows-1252 character (the usual
// encoding of legacy data) and written in UTF-8; the five bytes that code page leaves undefined become
// U+FFFD. Valid UTF-8 stays as it is.
std::string windows1252_to_utf8(std::string_view text);
// What a database in Latin-1, or in Windows-1252, can hold: every other character (and every invalid
// byte) becomes "?".
std::string within_latin1(std::string_view text);
std::string within_windows1252(std::string_view text);
// The first characters of the text that fit in n bytes; a character is never split.
std::string cut_bytes(std::string_view text, size_t n);

}  // namespace tenvo
