// The address check: only a plain local@domain may go into the envelope and a header.
#include "mail/address_check.h"

#include <algorithm>
#include <optional>

#include "common/text.h"
#include "platform/domain_name.h"

namespace tenvo {

namespace {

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

// The code point of a valid UTF-8 character.
char32_t code_point(std::string_view character) {
  const unsigned char lead = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) return lead;
  char32_t point = lead & (0xFF >> (character.size() + 1));
  for (size_t k = 1; k < character.size(); ++k) point = (point << 6) | (character[k] & 0x3F);
  return point;
}

// Characters that change the direction of the text around them.
bool bidirectional_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Blanks other than the ASCII one, and characters that show nothing (zero-width spaces and joiners,
// the word joiner, the byte order mark, the soft hyphen): an address holding one looks like another.
bool invisible_or_wide_blank(char32_t c) {
  return c == 0x00A0 || c == 0x00AD || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200D) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || (c >= 0x2060 && c <= 0x2064) ||
         c == 0x3000 || c == 0xFEFF;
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
  if (valid_utf8(address)) {
    for (size_t pos = 0; pos < address.size(); pos += char_bytes(address, pos)) {
      const char32_t c = code_point(address.substr(pos, char_bytes(address, pos)));
      if (bidirectional_control(c)) return "contém controle de direção do texto";
      if (invisible_or_wide_blank(c)) return "contém espaço invisível ou largo";
    }
  }
  if (!dot_atom(local)) return "parte local fora da forma local@domínio";
  if (address_literal(domain)) return "";
  if (!plain_domain(domain)) return "domínio fora da forma local@domínio";
  for (size_t start = 0; start <= domain.size();) {
    const size_t dot = std::min(domain.find('.', start), domain.size());
    if (domain[start] == '-' || domain[dot - 1] == '-') return "parte do domínio começa ou termina com hífen";
    start = dot + 1;
  }
  if (!plain_ascii(domain) && !a_label_domain(domain)) return "domínio internacional fora das regras IDNA";
  return "";
}

std::string ascii_address(std::string_view address) {
  const size_t at = address.rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  const std::string_view domain = address.substr(at + 1);
  if (plain_ascii(domain)) return std::string(address);
  const std::optional<std::string> labels = a_label_domain(domain);
  return std::string(address.substr(0, at + 1)) + (labels ? *labels : std::string(domain));
}

bool plain_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace tenvo
