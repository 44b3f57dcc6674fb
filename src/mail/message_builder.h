// Message building for the mail sender: the address check, header texts (quoted display names, RFC 2047
// encoded words, folding), the quoted-printable body, base64 attachments and the whole MIME message as
// the bytes that go after DATA. Everything here is plain text work; the SMTP exchange is elsewhere.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/date.h"

namespace tenvo {

// Mail result of a mail refused before any connection because an address is unusable (no plain
// local@domain) or no recipient is left: SMTP's own reply code for a mailbox name not allowed.
inline constexpr int kRefusedAddressResult = 553;
// Mail result of a mail whose attachment file cannot be read: libcurl's number for a local read error,
// the code the mail component gives when it cannot read what it is to send.
inline constexpr int kUnreadableAttachmentResult = 26;

// An address with the display name that goes with it in a header.
struct MailRecipient {
  std::string name;
  std::string address;
};

// One attachment: the file name shown to the reader and the file's bytes.
struct MailAttachment {
  std::string file_name;
  std::string content;
};

// Everything a message says, as the sender prepared it (trimmed, in order).
struct MailContent {
  MailRecipient sender;
  std::vector<MailRecipient> to;
  std::vector<MailRecipient> cc;
  std::string subject;
  std::string body;
  std::vector<MailAttachment> attachments;
};

// What makes one message unique: its Date header text, its Message-ID (with the angle brackets) and
// the MIME boundary.
struct MessageStamp {
  std::string date;
  std::string message_id;
  std::string boundary;
};

// Empty when the address may go into the envelope and a header; otherwise a short Portuguese
// description of what is wrong with it ("vazio", "contém espaço", ...). Only a plain local@domain
// passes: a dot-atom local part without "%", and a domain of letters, digits, hyphens and dots or an
// address literal ("[192.0.2.1]", "[IPv6:...]"). Non-ASCII letters count as letters.
std::string address_problem(std::string_view address);
// A text fit for a header: CR and LF replaced by blanks, invalid UTF-8 replaced by U+FFFD.
std::string header_safe(std::string_view text);
// RFC 2047 "Q" encoded words (UTF-8) for a text, each at most 66 characters, separated by blanks and cut
// before a blank where one is near; a decoder joins them back into the text exactly. Only letters,
// digits and !*+-/ stay as they are, so the words are valid in a display name as well as in a subject.
std::string encoded_words(std::string_view text);
// The mailbox as it appears in From, To or Cc: the name as quoted strings and encoded words, never two
// encoded words side by side (readers differ on the blank between them), then <address>; <address>
// alone for an empty name. The name is made header-safe first.
std::string mailbox_text(const MailRecipient& recipient);
// A subject for the Subject header: plain words stay, runs of words with non-ASCII or control
// characters become encoded words, so that the decoded subject is the given one (after header_safe).
std::string subject_text(std::string_view subject);
// A whole header line (CRLF at the end), folded at blanks so lines stay within 76 characters where the
// words allow it. The value is a sequence of words separated by single blanks; keep_quoted (for address
// fields) keeps each quoted string on one line.
std::string header_line(std::string_view name, std::string_view value, bool keep_quoted = false);
// Quoted-printable (RFC 2045) of a text whose lines end with CRLF: encoded lines of at most 76
// characters, soft line breaks "=" CRLF, blanks at a line end and a leading dot encoded.
std::string quoted_printable(std::string_view text);
// Base64 of bytes in lines of 76 characters, each ending with CRLF.
std::string base64(std::string_view bytes);
// The body with every line end made CRLF (a lone CR or LF included) and invalid UTF-8 replaced.
std::string crlf_text(std::string_view text);
// The Date header text of a local moment and its offset from UTC in minutes: "Tue, 05 Mar 2024 08:30:00
// -0300".
std::string mail_date(const DateTime& local, int utc_offset_minutes);
// A fresh stamp for a message from this sender: the clock's date with the local offset, a random
// Message-ID in the sender's domain and a random boundary.
MessageStamp new_message_stamp(std::string_view sender_address);
// Reads the attachment file of a path; the shown name is the last part of the path ("/" or "\"
// separated). False, with the error text, when the file cannot be read.
bool read_attachment(const std::string& path, MailAttachment& attachment, std::string& error);
// The whole message: headers (Date, From, To, Cc when there are copies, Subject, Message-ID,
// MIME-Version, Auto-Submitted) and a text/plain UTF-8 quoted-printable body, or a multipart/mixed
// body with the text first and one base64 part per attachment, in order.
std::string compose_message(const MailContent& content, const MessageStamp& stamp);

}  // namespace tenvo
