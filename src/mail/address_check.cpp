// The address check: only a plain local@domain may go into the envelope and a header.
#include "mail/address_check.h"

#include "common/text.h"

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

}  // namespace tenvo
