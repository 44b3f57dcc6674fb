// Message building: header encodings, body encodings and the MIME layout of one mail.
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

constexpr size_t kFoldWidth = 76;
// "=?UTF-8?Q?" and "?=" around at most 54 characters keep "Subject: " and one word within 76.
constexpr size_t kEncodedWordPayload = 54;
// The width of a full encoded word; a quoted piece of a display name made of several words stays within
// it too.
constexpr size_t kEncodedWordWidth = kEncodedWordPayload + 12;
// Past this a display name run is cut into several encoded words after all: SMTP allows 998 characters
// on a line, and such a word cannot be folded.
constexpr size_t kLongestHeaderWord = 900;
// Longer plain words or names are encoded instead, so that a fold can always keep lines short.
constexpr size_t kLongestPlainWord = 70;
constexpr const char* kHex = "0123456789ABCDEF";

bool printable_ascii(unsigned char c) {
  return c >= 0x20 && c <= 0x7E;
}

bool needs_encoding(std::string_view word) {
  for (unsigned char c : word) {
    if (!printable_ascii(c)) return true;
  }
  // A plain word that looks like an encoded word would be decoded by the reader.
  return word.find("=?") != std::string_view::npos || word.size() > kLongestPlainWord;
}

// Q-encoding of one character (all its bytes), safe in a phrase.
std::string q_encoded(std::string_view character) {
  std::string out;
  for (unsigned char c : character) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '!' || c == '*' || c == '+' || c == '-' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '_';
    } else {
      out += '=';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::vector<std::string> split_blanks(std::string_view text) {
  std::vector<std::string> words;
  size_t start = 0;
  while (true) {
    const size_t blank = text.find(' ', start);
    words.emplace_back(
        text.substr(start, blank == std::string_view::npos ? std::string_view::npos : blank - start));
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  return words;
}

std::string quoted_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// Plain words of a display name as quoted strings, several when they are too wide together; the blank
// between two quoted strings reads as one blank, other blanks stay inside the quotes.
std::string quoted_words(const std::string& text) {
  const std::vector<std::string> words = split_blanks(text);
  std::string out;
  std::string piece = words[0];
  for (size_t k = 1; k < words.size(); ++k) {
    const std::string longer = piece + " " + words[k];
    if (!words[k].empty() && piece.find_first_not_of(' ') != std::string::npos &&
        quoted_string(longer).size() > kEncodedWordWidth) {
      out += quoted_string(piece) + " ";
      piece = words[k];
    } else {
      piece = longer;
    }
  }
  return out + quoted_string(piece);
}

// A display name as a phrase that reads the same to decoders that keep the blank between two encoded
// words (Python's email package, several mail clients) and to those that drop it as RFC 2047 says:
// no two encoded words are neighbours. A short name without double blanks is one encoded word;
// otherwise runs of plain words become quoted strings and each run of other words one encoded word,
// even a long one. Only a run too long for any header line is cut the RFC 2047 way.
std::string display_name_phrase(const std::string& name) {
  struct Run {
    bool plain;
    std::string text;
  };
  std::vector<Run> runs;
  for (size_t pos = 0; pos < name.size();) {
    const size_t start = std::min(name.find_first_not_of(' ', pos), name.size());
    const std::string blanks(start - pos, ' ');
    if (start == name.size()) {
      if (runs.empty()) runs.push_back({true, ""});
      runs.back().text += blanks;
      break;
    }
    const size_t end = std::min(name.find(' ', start), name.size());
    const std::string word = name.substr(start, end - start);
    const bool plain = !needs_encoding(word);
    if (runs.empty()) {
      runs.push_back({plain, blanks + word});
    } else if (runs.back().plain == plain) {
      runs.back().text += blanks + word;
    } else if (runs.back().plain) {
      // One blank parts the runs; readers squeeze blanks inside an encoded word, so any others go
      // inside the quotes of the plain run.
      runs.back().text += blanks.substr(1);
      runs.push_back({plain, word});
    } else {
      runs.push_back({plain, blanks.substr(1) + word});
    }
    pos = end;
  }
  if (runs.size() == 1 && runs[0].plain) return quoted_words(name);
  const std::string whole = q_encoded(name);
  if (whole.size() <= kEncodedWordPayload && name.find("  ") == std::string::npos) {
    return "=?UTF-8?Q?" + whole + "?=";
  }

  std::string out;
  for (const Run& run : runs) {
    if (!out.empty()) out += ' ';
    if (run.plain) {
      out += quoted_words(run.text);
      continue;
    }
    const std::string payload = q_encoded(run.text);
    out +=
        payload.size() + 12 <= kLongestHeaderWord ? "=?UTF-8?Q?" + payload + "?=" : encoded_words(run.text);
  }
  return out;
}

// The last part of a path, with either kind of separator.
std::string file_name_of(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A file name parameter: quoted when plain, otherwise RFC 2231 percent-encoded UTF-8 in continuations of
// at most 60 characters so that no line grows long.
std::string file_name_parameter(std::string_view parameter, std::string_view name) {
  const std::string file_name = make_valid_utf8(name);
  bool plain = file_name.size() <= 60;
  for (unsigned char c : file_name) {
    if (!printable_ascii(c) || c == '"' || c == '\\') plain = false;
  }
  if (plain) return std::string(parameter) + "=" + quoted_string(file_name);

  std::vector<std::string> pieces(1);
  for (unsigned char c : file_name) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    std::string code =
        keep ? std::string(1, static_cast<char>(c)) : std::string{'%', kHex[c >> 4], kHex[c & 0x0F]};
    if (pieces.back().size() + code.size() > 60) pieces.emplace_back();
    pieces.back() += code;
  }
  if (pieces.size() == 1) return std::string(parameter) + "*=UTF-8''" + pieces[0];
  std::string out;
  for (size_t k = 0; k < pieces.size(); ++k) {
    if (k > 0) out += ";\r\n ";
    out += std::string(parameter) + "*" + std::to_string(k) + "*=" + (k == 0 ? "UTF-8''" : "") + pieces[k];
  }
  return out;
}

std::string random_hex(size_t digits) {
  static std::mt19937_64 engine{std::random_device{}()};
  std::string out;
  while (out.size() < digits) {
    const unsigned long long value = engine();
    for (int shift = 0; shift < 64 && out.size() < digits; shift += 4) out += kHex[(value >> shift) & 0x0F];
  }
  return out;
}

// The local clock's offset from UTC at a local moment, in minutes. Offsets change only on a whole
// minute, so the last minute's answer is kept: asking the C library costs a look at the zone file.
int utc_offset_minutes(const DateTime& local) {
  static DateTime last_minute;
  static int last_offset = 0;
  DateTime minute = local;
  minute.second = 0;
  if (!minute.empty() && minute == last_minute) return last_offset;
  std::tm parts{};
  parts.tm_year = local.date.year - 1900;
  parts.tm_mon = local.date.month - 1;
  parts.tm_mday = local.date.day;
  parts.tm_hour = local.hour;
  parts.tm_min = local.minute;
  parts.tm_sec = local.second;
  parts.tm_isdst = -1;
  const std::time_t moment = std::mktime(&parts);
  if (moment == static_cast<std::time_t>(-1)) return 0;
  const std::tm* utc = std::gmtime(&moment);
  if (utc == nullptr) return 0;
  const DateTime as_utc = datetime_from_parts(utc->tm_year + 1900, utc->tm_mon + 1, utc->tm_mday,
                                              utc->tm_hour, utc->tm_min, utc->tm_sec);
  last_minute = minute;
  last_offset = static_cast<int>(seconds_between(local, as_utc) / 60);
  return last_offset;
}

std::string address_list(const std::vector<MailRecipient>& recipients) {
  std::string out;
  for (size_t k = 0; k < recipients.size(); ++k) {
    if (k > 0) out += ", ";
    out += mailbox_text(recipients[k]);
  }
  return out;
}

bool ascii_letter_or_digit(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Characters of a local part besides letters and digits (RFC 5321 atext without "%", which routes
// through the domain to another mailbox).
bool atom_character(unsigned char c) {
  return ascii_letter_or_digit(c) ||
         std::string_view("!#$&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Non-ASCII characters (valid UTF-8, no C1 control) count as letters, so an internationalized address
// (RFC 6531) stays usable.
bool non_ascii_letter(std::string_view text, size_t pos, size_t& length) {
  length = char_bytes(text, pos);
  const unsigned char lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80 || length < 2 || !valid_utf8(text.substr(pos, length))) return false;
  return !(lead == 0xC2 && static_cast<unsigned char>(text[pos + 1]) <= 0x9F);
}

// Atoms separated by single dots, none empty.
bool dot_atom(std::string_view local) {
  if (local.empty() || local.front() == '.' || local.back() == '.') return false;
  for (size_t pos = 0; pos < local.size();) {
    size_t length = 1;
    const unsigned char c = static_cast<unsigned char>(local[pos]);
    if (c == '.') {
      if (local[pos + 1] == '.') return false;
    } else if (!atom_character(c) && !non_ascii_letter(local, pos, length)) {
      return false;
    }
    pos += length;
  }
  return true;
}

// Labels of letters, digits and hyphens separated by single dots, none empty.
bool plain_domain(std::string_view domain) {
  if (domain.empty() || domain.front() == '.' || domain.back() == '.') return false;
  for (size_t pos = 0; pos < domain.size();) {
    size_t length = 1;
    const unsigned char c = static_cast<unsigned char>(domain[pos]);
    if (c == '.') {
      if (domain[pos + 1] == '.') return false;
    } else if (!ascii_letter_or_digit(c) && c != '-' && !non_ascii_letter(domain, pos, length)) {
      return false;
    }
    pos += length;
  }
  return true;
}

// "[" an IPv4 address "]", or "[IPv6:" hexadecimal groups, colons (and an IPv4 tail) "]".
bool address_literal(std::string_view domain) {
  if (domain.size() < 3 || domain.front() != '[' || domain.back() != ']') return false;
  std::string_view inside = domain.substr(1, domain.size() - 2);
  if (inside.rfind("IPv6:", 0) == 0) {
    inside.remove_prefix(5);
    return inside.find(':') != std::string_view::npos &&
           inside.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos;
  }
  int parts = 0;
  while (true) {
    const size_t dot = inside.find('.');
    const std::string_view part = inside.substr(0, dot);
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string_view::npos ||
        std::stoi(std::string(part)) > 255) {
      return false;
    }
    ++parts;
    if (dot == std::string_view::npos) break;
    inside.remove_prefix(dot + 1);
  }
  return parts == 4;
}

}  // namespace

std::string address_problem(std::string_view address) {
  if (address.empty()) return "vazio";
  if (address.find_first_of("\r\n") != std::string_view::npos) return "contém CR ou LF";
  for (unsigned char c : address) {
    if (c == ' ' || c == '\t') return "contém espaço";
    if (c < 0x20 || c == 0x7F) return "contém caractere de controle";
  }
  if (address.find_first_of("<>") != std::string_view::npos) return "contém < ou >";
  if (address.find('@') == std::string_view::npos) return "sem @";
  // Forms a mail reader or server would read as more than one mailbox, or as a relay to another one.
  if (address.find(',') != std::string_view::npos) return "contém vírgula";
  if (address.front() == '@') return "rota de origem";
  if (address.front() == '"') return "parte local entre aspas";
  const size_t at = address.rfind('@');
  if (address.find('@') != at) return "mais de um @";
  const std::string_view local = address.substr(0, at);
  const std::string_view domain = address.substr(at + 1);
  if (local.find('%') != std::string_view::npos) return "roteamento com %";
  if (!dot_atom(local)) return "parte local fora da forma local@domínio";
  if (!plain_domain(domain) && !address_literal(domain)) return "domínio fora da forma local@domínio";
  return "";
}

std::string header_safe(std::string_view text) {
  std::string out = make_valid_utf8(text);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

std::string encoded_words(std::string_view text) {
  std::string out;
  std::string payload;
  const auto flush = [&] {
    if (!out.empty()) out += ' ';
    out += "=?UTF-8?Q?" + payload + "?=";
    payload.clear();
  };
  for (size_t pos = 0; pos < text.size();) {
    const size_t length = char_bytes(text, pos);
    const std::string code = q_encoded(text.substr(pos, length));
    if (!payload.empty() && payload.size() + code.size() > kEncodedWordPayload) {
      // Cut before the last blank when the rest still fits: a reader that shows a blank between two
      // encoded words then doubles a blank instead of splitting a word.
      const size_t blank = payload.rfind('_');
      std::string rest;
      if (blank != std::string::npos && blank > 0 &&
          payload.size() - blank + code.size() <= kEncodedWordPayload) {
        rest = payload.substr(blank);
        payload.erase(blank);
      }
      flush();
      payload = rest;
    }
    payload += code;
    pos += length;
  }
  if (!payload.empty() || out.empty()) flush();
  return out;
}

std::string mailbox_text(const MailRecipient& recipient) {
  const std::string name = header_safe(recipient.name);
  const std::string address = "<" + recipient.address + ">";
  if (name.empty()) return address;
  return display_name_phrase(name) + " " + address;
}

std::string subject_text(std::string_view subject) {
  const std::vector<std::string> words = split_blanks(header_safe(subject));
  std::string out;
  for (size_t k = 0; k < words.size();) {
    if (k > 0) out += ' ';
    if (!needs_encoding(words[k])) {
      out += words[k++];
      continue;
    }
    // Neighbouring words that need encoding go into one run with their blanks: a decoder drops the
    // blanks between two encoded words.
    std::string run = words[k++];
    for (size_t next = k; next < words.size(); ++next) {
      if (words[next].empty()) continue;
      if (!needs_encoding(words[next])) break;
      for (; k <= next; ++k) run += " " + words[k];
    }
    out += encoded_words(run);
  }
  return out;
}

std::string header_line(std::string_view name, std::string_view value, bool keep_quoted) {
  std::string out(name);
  out += ':';
  size_t line = out.size();
  std::vector<std::string> words(1);
  bool quoted = false;
  for (size_t pos = 0; pos < value.size(); ++pos) {
    const char c = value[pos];
    if (c == ' ' && !quoted) {
      words.emplace_back();
      continue;
    }
    if (c == '"' && keep_quoted) quoted = !quoted;
    words.back() += c;
    if (c == '\\' && quoted && pos + 1 < value.size()) words.back() += value[++pos];
  }
  if (value.empty()) return out + "\r\n";
  for (size_t k = 0; k < words.size(); ++k) {
    // Never before an empty word: a folded line must not be blanks only.
    if (k > 0 && !words[k].empty() && line + 1 + words[k].size() > kFoldWidth) {
      out += "\r\n";
      line = 0;
    }
    out += ' ';
    out += words[k];
    line += 1 + words[k].size();
  }
  return out + "\r\n";
}

std::string quoted_printable(std::string_view text) {
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find("\r\n", start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    size_t column = 0;
    for (size_t k = 0; k < line.size(); ++k) {
      const unsigned char c = line[k];
      const bool blank = c == ' ' || c == '\t';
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
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t column = 0;
  for (size_t k = 0; k < bytes.size(); k += 3) {
    const size_t left = bytes.size() - k;
    const unsigned a = static_cast<unsigned char>(bytes[k]);
    const unsigned b = left > 1 ? static_cast<unsigned char>(bytes[k + 1]) : 0;
    const unsigned c = left > 2 ? static_cast<unsigned char>(bytes[k + 2]) : 0;
    const unsigned group = (a << 16) | (b << 8) | c;
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    out += left > 2 ? kAlphabet[group & 63] : '=';
    column += 4;
    if (column == 76) {
      out += "\r\n";
      column = 0;
    }
  }
  if (column > 0) out += "\r\n";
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
  if (day < 0 || local.date.month < 1 || local.date.month > 12) return "";
  const int offset = utc_offset_minutes < 0 ? -utc_offset_minutes : utc_offset_minutes;
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d", kDays[day], local.date.day,
                kMonths[local.date.month - 1], local.date.year, local.hour, local.minute, local.second,
                utc_offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
  return text;
}

MessageStamp new_message_stamp(std::string_view sender_address) {
  const DateTime local = now();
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
  stamp.boundary = "=_tenvo_" + random_hex(32);
  return stamp;
}

bool read_attachment(const std::string& path, MailAttachment& attachment, std::string& error) {
  std::error_code failure;
  if (!std::filesystem::is_regular_file(path, failure)) {
    error = "Anexo não encontrado: " + header_safe(path);
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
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
  const std::string body = quoted_printable(crlf_text(content.body));

  if (content.attachments.empty()) {
    out += text_headers;
    out += "\r\n";
    out += body;
    // A message ends with a line end.
    if (body.size() < 2 || body.compare(body.size() - 2, 2, "\r\n") != 0) out += "\r\n";
    return out;
  }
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
    out += base64(attachment.content);
  }
  out += "--" + stamp.boundary + "--\r\n";
  return out;
}

}  // namespace tenvo
