// Fixed-width text helpers. All text is UTF-8; widths, positions and cuts count characters (code
// points), never bytes, so an accented name cut to 35 characters keeps 35 characters and stays valid.
// Suite procedures carried here: PGSP037 fold_accents.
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
// Accent folding: the 46 accented Latin letters become plain ones, then the text is trimmed.
std::string fold_accents(std::string_view text);
// The number at the start of a text: leading blanks skipped, optional sign, digits, a comma as decimal
// point; read up to the first character that cannot continue it; 0 when it does not begin with a number.
double text_to_number(std::string_view text);
// The whole number at the start of a text (leading blanks, optional sign, digits); 0 when none.
long long text_to_integer(std::string_view text);
// A number laid out by a picture such as "999,999.99": "9" digit, "," thousands (shown "."),
// "." decimal point (shown ","), right-aligned to the picture's width, halves rounded away from zero.
std::string number_picture(double number, std::string_view picture);
// The number rounded to two decimals with a decimal comma, no thousands separator, no blanks (12,50).
std::string decimal_comma(double number, int decimals = 2);
// True when the text is valid UTF-8.
bool valid_utf8(std::string_view text);
// Replaces every invalid UTF-8 sequence by U+FFFD so that what is stored or sent stays valid.
std::string make_valid_utf8(std::string_view text);
// A field of a tab-separated line: backslash, tab, CR and LF written as \\, \t, \r and \n, so that a
// line stays one record whatever the text holds.
std::string tsv_field(std::string_view text);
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
