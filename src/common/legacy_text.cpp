// Text of legacy single-byte encodings: Windows-1252 bytes read from a database that keeps bytes as they
// were written, and the characters that a Latin-1 or Windows-1252 database can store.
#include "common/legacy_text.h"

#include <cstdint>
#include <string>

#include "common/text.h"

namespace tenvo {

namespace {

// The characters of Windows-1252 bytes 0x80-0x9F; 0 where the code page defines none.
constexpr char32_t kWindows1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                           0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The code point of the character of `length` bytes at pos; 0xFFFFFFFF for an invalid byte.
char32_t code_point(std::string_view text, size_t pos, size_t length) {
  const auto at = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(text[pos + k])); };
  if (length == 1) return at(0) < 0x80 ? at(0) : 0xFFFFFFFF;
  if (length == 2) return ((at(0) & 0x1F) << 6) | (at(1) & 0x3F);
  if (length == 3) return ((at(0) & 0x0F) << 12) | ((at(1) & 0x3F) << 6) | (at(2) & 0x3F);
  return ((at(0) & 0x07) << 18) | ((at(1) & 0x3F) << 12) | ((at(2) & 0x3F) << 6) | (at(3) & 0x3F);
}

bool in_windows1252(char32_t code) {
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return true;
  for (char32_t special : kWindows1252High) {
    if (special != 0 && special == code) return true;
  }
  return false;
}

// Keeps the characters that `holds` accepts and makes every other one "?".
template <typename Holds>
std::string within(std::string_view text, Holds holds) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const size_t length = char_bytes(text, pos);
    const char32_t code = code_point(text, pos, length);
    if (holds(code)) {
      out.append(text.substr(pos, length));
    } else {
      out.push_back('?');
    }
    pos += length;
  }
  return out;
}

}  // namespace

std::string windows1252_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (size_t pos = 0; pos < text.size();) {
    const size_t length = char_bytes(text, pos);
    const unsigned char byte = static_cast<unsigned char>(text[pos]);
    if (length > 1 || byte < 0x80) {
      out.append(text.substr(pos, length));
    } else if (byte >= 0xA0) {
      append_utf8(out, byte);  // Latin-1 and Windows-1252 agree from 0xA0 on
    } else {
      const char32_t code = kWindows1252High[byte - 0x80];
      append_utf8(out, code != 0 ? code : 0xFFFD);
    }
    pos += length;
  }
  return out;
}

std::string within_latin1(std::string_view text) {
  return within(text, [](char32_t code) { return code <= 0xFF; });
}

std::string within_windows1252(std::string_view text) {
  return within(text, in_windows1252);
}

std::string cut_bytes(std::string_view text, size_t n) {
  size_t end = 0;
  while (end < text.size()) {
    const size_t length = char_bytes(text, end);
    if (end + length > n) break;
    end += length;
  }
  return std::string(text.substr(0, end));
}

}  // namespace tenvo
