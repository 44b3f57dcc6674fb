// Message building: body encodings and the MIME layout of one mail.
#include "mail/message_builder.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "common/text.h"
#include "platform/clock.h"

namespace tenvo {

namespace {

// Turns a prepared mail into the bytes of one MIME message. compose_message expects attachments
// already loaded by read_attachment and a stamp from MessageStamps::next; it encodes the text and
// the files and joins them under the stamp's boundary. The encoders keep nothing between calls,
// while MessageStamps holds a random engine and the last UTC offset it worked out.
constexpr const char* kHex = "0123456789ABCDEF";

// The last part of a path, with either kind of separator.
std::string file_name_of(std::string_view path) {
  // Without a separator the whole path is the name; a path that ends in one gives an empty name.
  const size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A file name parameter: quoted when plain, otherwise RFC 2231 percent-encoded UTF-8 in continuations of
// at most 60 characters so that no line grows long.
std::string file_name_parameter(std::string_view parameter, std::string_view name) {
  const std::string file_name = make_valid_utf8(name);
  // The limit counts UTF-8 bytes, not characters, and is taken after invalid bytes are replaced.
  bool plain = file_name.size() <= 60;
  for (unsigned char c : file_name) {
    if (!printable_ascii(c) || c == '"' || c == '\\') plain = false;
  }
  if (plain) return std::string(parameter) + "=" + quoted_string(file_name);

  std::vector<std::string> pieces(1);
  // The byte must be unsigned: as a negative char, c >> 4 would index kHex out of range.
  for (unsigned char c : file_name) {
    // The percent sign, the apostrophe and the asterisk are left out of the kept characters
    // because the extended parameter syntax uses them itself.
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    std::string code =
        keep ? std::string(1, static_cast<char>(c)) : std::string{'%', kHex[c >> 4], kHex[c & 0x0F]};
    // A %XX code moves whole to the next piece, so none is cut in two; the bytes of one character
    // may still fall in different pieces.
    if (pieces.back().size() + code.size() > 60) pieces.emplace_back();
    pieces.back() += code;
  }
  if (pieces.size() == 1) return std::string(parameter) + "*=UTF-8''" + pieces[0];
  std::string out;
  for (size_t k = 0; k < pieces.size(); ++k) {
    if (k > 0) out += ";\r\n ";
    // Only piece 0 names the charset: a long name gives filename*0*=UTF-8''..., then
    // filename*1*=... on a folded line.
    out += std::string(parameter) + "*" + std::to_string(k) + "*=" + (k == 0 ? "UTF-8''" : "") + pieces[k];
  }
  return out;
}

std::string address_list(const std::vector<MailRecipient>& recipients) {
  std::string out;
  for (size_t k = 0; k < recipients.size(); ++k) {
    if (k > 0) out += ", ";
    out += mailbox_text(recipients[k]);
  }
  return out;
}
}  // namespace

std::string quoted_printable(std::string_view text) {
  std::string out;
  size_t start = 0;
  // Each pass encodes one line. Only CRLF counts as a line end here; a lone CR or LF would come
  // out as =0D or =0A, which is why the body goes through crlf_text first.
  while (start <= text.size()) {
    size_t end = text.find("\r\n", start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    size_t column = 0;
    for (size_t k = 0; k < line.size(); ++k) {
      const unsigned char c = line[k];
      const bool blank = c == ' ' || c == '\t';
      // A blank stays as it is only when another character follows it on the line. A dot that
      // opens an encoded line becomes =2E, so no line starts with the dot that SMTP treats
      // specially.
      bool literal =
          (c >= 33 && c <= 126 && c != '=' && !(c == '.' && column == 0)) || (blank && k + 1 < line.size());
      const size_t width = literal ? 1 : 3;
      // 75 leaves room for the "=" of a soft line break; a blank must not end up last before it.
      if (column + width > 75) {
        out += "=\r\n";
        column = 0;
        if (c == '.') literal = false;
      }
      if (literal) {
        out += static_cast<char>(c);
        column += 1;
      } else {
        out += '=';
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
        column += 3;
      }
    }
    if (last) break;
    out += "\r\n";
    start = end + 2;
  }
  return out;
}

std::string base64(std::string_view bytes) {
  const std::string text = base64_text(bytes);
  std::string out;
  // Two bytes of CRLF per 76 characters is one for every 38; the last 2 cover a short final line.
  out.reserve(text.size() + text.size() / 38 + 2);
  for (size_t k = 0; k < text.size(); k += 76) out += text.substr(k, 76) + "\r\n";
  return out;
}

std::string crlf_text(std::string_view text) {
  const std::string valid = make_valid_utf8(text);
  std::string out;
  out.reserve(valid.size() + valid.size() / 32);
  for (size_t k = 0; k < valid.size(); ++k) {
    const char c = valid[k];
    if (c == '\r') {
      out += "\r\n";
      // Skipping the LF of a pair keeps CRLF a single line end; CR CR LF still counts as two.
      if (k + 1 < valid.size() && valid[k + 1] == '\n') ++k;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string mail_date(const DateTime& local, int utc_offset_minutes) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int day = weekday(local.date);
  // Checked before the tables are indexed; an impossible date gives an empty text.
  if (day < 0 || local.date.month < 1 || local.date.month > 12) return "";
  // The sign is printed apart, so both parts must be positive: -210 gives 210 / 60 = 3 and 210 %
  // 60 = 30, printed as -0330.
  const int offset = utc_offset_minutes < 0 ? -utc_offset_minutes : utc_offset_minutes;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d", kDays[day], local.date.day,
                kMonths[local.date.month - 1], local.date.year, local.hour, local.minute, local.second,
                utc_offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
  return text;
}

MessageStamps::MessageStamps(const Clock& clock) : clock_(clock), engine_(std::random_device{}()) {}

std::string MessageStamps::random_hex(size_t digits) {
  std::string out;
  while (out.size() < digits) {
    // One draw yields 16 digits, lowest four bits first, so a boundary's 32 digits take two draws.
    const unsigned long long value = engine_();
    for (int shift = 0; shift < 64 && out.size() < digits; shift += 4) out += kHex[(value >> shift) & 0x0F];
  }
  return out;
}

// The local clock's offset from UTC at a local moment, in minutes.
int MessageStamps::utc_offset_minutes(const DateTime& local) {
  DateTime minute = local;
  minute.second = 0;
  // Without the empty check, an empty moment could equal the still unset last_minute_ and be
  // answered from it. The failure returns below leave the kept minute and offset untouched.
  if (!minute.empty() && minute == last_minute_) return last_offset_;
  const std::time_t moment = local_seconds(local);
  if (moment == static_cast<std::time_t>(-1)) return 0;
  const std::tm* utc = std::gmtime(&moment);
  if (utc == nullptr) return 0;
  // gmtime counts years from 1900 and months from 0. Its result lives in storage that a later call
  // may overwrite, so the fields are copied at once.
  const DateTime as_utc = datetime_from_parts(utc->tm_year + 1900, utc->tm_mon + 1, utc->tm_mday,
                                              utc->tm_hour, utc->tm_min, utc->tm_sec);
  last_minute_ = minute;
  last_offset_ = static_cast<int>(seconds_between(local, as_utc) / 60);
  return last_offset_;
}

MessageStamp MessageStamps::next(std::string_view sender_address) {
  // Read once, so that the Date header and the Message-ID carry the same moment.
  const DateTime local = clock_.now();
  // Without an "@", rfind gives npos and adding 1 wraps to 0, so the whole address is tried as the
  // domain. An empty domain, or one with other than ASCII letters, digits, dots and hyphens, is
  // replaced by localhost.
  std::string domain(sender_address.substr(sender_address.rfind('@') + 1));
  bool usable = !domain.empty();
  for (char c : domain) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
          c == '-')) {
      usable = false;
    }
  }
  if (!usable) domain = "localhost";
  char when[32];
  std::snprintf(when, sizeof when, "%04d%02d%02d%02d%02d%02d", local.date.year, local.date.month,
                local.date.day, local.hour, local.minute, local.second);
  MessageStamp stamp;
  stamp.date = mail_date(local, utc_offset_minutes(local));
  stamp.message_id = "<" + std::string(when) + "." + random_hex(16) + "@" + domain + ">";
  // "=_" cannot occur in the encoded parts: quoted_printable follows "=" with a hex digit or a
  // line break, and base64 has it only as padding at the end. No content can therefore look like
  // the boundary.
  stamp.boundary = "=_tenvo_" + random_hex(32);
  return stamp;
}

bool read_attachment(const std::string& path, MailAttachment& attachment, std::string& error) {
  std::error_code failure;
  // The error_code form reports a failure as false instead of throwing; a directory is also turned
  // away here.
  if (!std::filesystem::is_regular_file(path, failure)) {
    error = "Anexo não encontrado: " + header_safe(path);
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  // An empty file sets the fail bit of bytes, not of file, so it passes and is attached with no
  // content.
  if (!file || file.bad()) {
    error = "Anexo não pode ser lido: " + header_safe(path);
    return false;
  }
  attachment.file_name = file_name_of(path);
  attachment.content = bytes.str();
  return true;
}

std::string compose_message(const MailContent& content, const MessageStamp& stamp) {
  std::string out;
  out += header_line("Date", stamp.date);
  out += header_line("From", mailbox_text(content.sender), true);
  out += header_line("To", address_list(content.to), true);
  if (!content.cc.empty()) out += header_line("Cc", address_list(content.cc), true);
  out += header_line("Subject", subject_text(content.subject));
  out += header_line("Message-ID", stamp.message_id);
  out += header_line("MIME-Version", "1.0");
  out += header_line("Auto-Submitted", "auto-generated");

  const std::string text_headers =
      "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable\r\n";
  // Encoded before the branch, as both layouts carry the same text part.
  const std::string body = quoted_printable(crlf_text(content.body));

  if (content.attachments.empty()) {
    out += text_headers;
    out += "\r\n";
    out += body;
    // A message ends with a line end.
    if (body.size() < 2 || body.compare(body.size() - 2, 2, "\r\n") != 0) out += "\r\n";
    return out;
  }
  // The boundary holds "=", which a parameter value may contain only within quotes.
  out += "Content-Type: multipart/mixed;\r\n boundary=\"" + stamp.boundary + "\"\r\n";
  out += "\r\n";
  out += "--" + stamp.boundary + "\r\n";
  out += text_headers;
  out += "\r\n";
  // The line end before a boundary belongs to the boundary, so the text keeps its own last line end.
  out += body + "\r\n";
  for (const MailAttachment& attachment : content.attachments) {
    out += "--" + stamp.boundary + "\r\n";
    out += "Content-Type: application/octet-stream;\r\n " +
           file_name_parameter("name", attachment.file_name) + "\r\n";
    out += "Content-Disposition: attachment;\r\n " + file_name_parameter("filename", attachment.file_name) +
           "\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += "\r\n";
    // base64 ends every line with CRLF, so the next boundary starts on a line of its own.
    out += base64(attachment.content);
  }
  // The trailing "--" marks the end of the last part.
  out += "--" + stamp.boundary + "--\r\n";
  return out;
}

}  // namespace tenvo
