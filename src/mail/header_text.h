// Header texts of a mail: header-safe texts, RFC 2047 encoded words, quoted display names, subjects and
// header lines folded within 76 characters.
#pragma once

#include <string>
#include <string_view>

namespace tenvo {

// A printable ASCII character (blank to "~").
bool printable_ascii(unsigned char c);
// The text as an RFC 5322 quoted string: in double quotes, with '"' and '\\' escaped.
std::string quoted_string(std::string_view text);

// An address with the display name that goes with it in a header.
struct MailRecipient {
  std::string name;
  std::string address;
};

// A text fit for a header: every control character (CR, LF, TAB, ESC, DEL, C1) replaced by a blank,
// invalid UTF-8 replaced by U+FFFD.
std::string header_safe(std::string_view text);
// Base64 of bytes on one line, padded with "=".
std::string base64_text(std::string_view bytes);
// RFC 2047 "Q" encoded words (UTF-8) for a text, each at most 66 characters, separated by blanks and cut
// before a blank where one is near; a decoder joins them back into the text exactly. Only letters,
// digits and !*+-/ stay as they are, so the words are valid in a display name as well as in a subject.
std::string encoded_words(std::string_view text);
// The mailbox as it appears in From, To or Cc: the name as quoted strings and encoded words of at most
// 75 characters ("Q" or "B", whichever is shorter), two encoded words side by side only where a run of
// the name needs more than one (readers differ on the blank between them), then <address>; <address>
// alone for an empty name. The name is made header-safe first.
std::string mailbox_text(const MailRecipient& recipient);
// A subject for the Subject header: plain words stay, runs of words with non-ASCII or control
// characters become encoded words, so that the decoded subject is the given one (after header_safe).
std::string subject_text(std::string_view subject);
// A whole header line (CRLF at the end), folded at blanks so lines stay within 76 characters where the
// words allow it. The value is a sequence of words separated by single blanks; keep_quoted (for address
// fields) keeps each quoted string on one line.
std::string header_line(std::string_view name, std::string_view value, bool keep_quoted = false);

}  // namespace tenvo
