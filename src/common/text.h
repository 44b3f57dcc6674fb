// Fixed-width text helpers. All text is UTF-8; widths, positions and cuts count characters (code
// points), never bytes, so an accented name cut to 35 characters keeps 35 characters and stays valid.
#pragma once

#include <string>
#include <string_view>

namespace tenvo {

// Number of characters (code points) of a UTF-8 text; an invalid byte counts as one character.
size_t char_length(std::string_view text);
// Bytes of the character that starts at byte offset pos: 1-4 for a valid UTF-8 sequence, 1 for an
// invalid byte, 0 at or past the end. Walking a text with it never splits a character.
size_t char_bytes(std::string_view text, size_t pos);
// The first n characters of the text.
std::string cut(std::string_view text, size_t n);
// The characters from position `from` (0-based) on, at most n of them.
std::string substr_chars(std::string_view text, size_t from, size_t n = std::string::npos);
// Cut or fill with blanks on the right to exactly n characters (a fixed-width text of n).
std::string pad_right(std::string_view text, size_t n);
// Right-aligned in n characters: blanks on the left; a longer text is cut to its first n characters.
std::string pad_left(std::string_view text, size_t n);
// A whole number right-aligned in n columns (longer numbers are not cut).
std::string right_aligned(long long number, size_t n);
// Blanks (spaces) removed at the start, the end, or both.
std::string trim_left(std::string_view text);
std::string trim_right(std::string_view text);
std::string trim(std::string_view text);
// True for a text of blanks only (or empty).
bool is_blank(std::string_view text);
// Equal over the whole length with trailing blanks ignored; case counts.
bool same_text(std::string_view a, std::string_view b);
// Upper case of Latin letters, accented ones included ("á" -> "Á"); other characters unchanged.
std::string upper_latin(std::string_view text);
// The number at the start of a text: leading blanks skipped, optional sign, digits, a comma as decimal
// point; read up to the first character that cannot continue it; 0 when it does not begin with a number.
double text_to_number(std::string_view text);
// The whole number at the start of a text (leading blanks, optional sign, digits); 0 when none.
long long text_to_integer(std::string_view text);
// True when the text is valid UTF-8.
bool valid_utf8(std::string_view text);
// Replaces every invalid UTF-8 sequence by U+FFFD so that what is stored or sent stays valid.
std::string make_valid_utf8(std::string_view text);
// A field of a tab-separated line: backslash, tab, CR and LF written as \\, \t, \r and \n, so that a
// line stays one record whatever the text holds.
std::string tsv_field(std::string_view text);
// Overwrites the text's whole buffer with zeros, in a way the compiler cannot leave out, and empties
// it: for a password once the login that needed it is done.
void wipe(std::string& secret);
// Wipes the text when the scope ends, however it ends.
struct WipeAtExit {
  std::string& secret;
  ~WipeAtExit() { wipe(secret); }
};
// Every control character (U+0000-U+001F, U+007F-U+009F: line breaks and tabs included) replaced by one
// blank, so the character count stays; other characters and invalid bytes are left as they are.
std::string controls_as_blanks(std::string_view text);

}  // namespace tenvo
