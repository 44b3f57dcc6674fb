// Message building for the mail sender: the quoted-printable body, base64 attachments and the whole MIME
// message as the bytes that go after DATA, with the header texts of mail/header_text.h. Everything here
// is plain text work; the SMTP exchange is elsewhere.
#pragma once

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/date.h"
#include "mail/address_check.h"
#include "mail/header_text.h"
#include "platform/clock.h"

namespace tenvo {

// Mail result of a mail refused before any connection because an address is unusable (no plain
// local@domain) or no recipient is left: SMTP's own reply code for a mailbox name not allowed.
inline constexpr int kRefusedAddressResult = 553;
// Mail result of a mail whose attachment file cannot be read: libcurl's number for a local read error,
// the code the mail component gives when it cannot read what it is to send.
inline constexpr int kUnreadableAttachmentResult = 26;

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
// The stamps of a run's messages: the clock's date with the local offset, and the random numbers of the
// Message-ID and the boundary.
class MessageStamps {
 public:
  // REQUIRES: the clock outlives the stamps.
  explicit MessageStamps(const Clock& clock);
  // A fresh stamp for a message from this sender: the clock's date with the local offset, a random
  // Message-ID in the sender's domain and a random boundary.
  MessageStamp next(std::string_view sender_address);

 private:
  std::string random_hex(size_t digits);
  int utc_offset_minutes(const DateTime& local);

  const Clock& clock_;
  std::mt19937_64 engine_;
  // Offsets change only on a whole minute, so the last minute's answer is kept: asking the C library
  // costs a look at the zone file.
  DateTime last_minute_;
  int last_offset_ = 0;
};
// Reads the attachment file of a path; the shown name is the last part of the path ("/" or "\"
// separated). False, with the error text, when the file cannot be read.
bool read_attachment(const std::string& path, MailAttachment& attachment, std::string& error);
// The whole message: headers (Date, From, To, Cc when there are copies, Subject, Message-ID,
// MIME-Version, Auto-Submitted) and a text/plain UTF-8 quoted-printable body, or a multipart/mixed
// body with the text first and one base64 part per attachment, in order.
std::string compose_message(const MailContent& content, const MessageStamp& stamp);

}  // namespace tenvo
