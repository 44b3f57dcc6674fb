// Fixed-width text helpers: widths and cuts in characters, trims, comparisons, upper-casing, numbers read
// from text with the decimal comma, and UTF-8 validity.
#include "common/text.h"

#include <string.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

namespace tenvo {

namespace {

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence at pos, or 0 when the bytes there are not one (overlong forms,
// surrogates and code points above U+10FFFF are not valid).
size_t valid_sequence_length(std::string_view text, size_t pos) {
  const size_t left = text.size() - pos;
  const auto at = [&](size_t k) { return static_cast<unsigned char>(text[pos + k]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && is_continuation(at(1)) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (left < 3 || !is_continuation(at(1)) || !is_continuation(at(2))) return 0;
    if (lead == 0xE0 && at(1) < 0xA0) return 0;  // overlong
    if (lead == 0xED && at(1) > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (left < 4 || !is_continuation(at(1)) || !is_continuation(at(2)) || !is_continuation(at(3))) return 0;
    if (lead == 0xF0 && at(1) < 0x90) return 0;  // overlong
    if (lead == 0xF4 && at(1) > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// Byte offset just behind the first n characters (or the end of the text).
size_t offset_of_char(std::string_view text, size_t n) {
  size_t pos = 0;
  for (size_t count = 0; count < n && pos < text.size(); ++count) pos += char_bytes(text, pos);
  return pos;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

size_t char_bytes(std::string_view text, size_t pos) {
  if (pos >= text.size()) return 0;
  const size_t length = valid_sequence_length(text, pos);
  return length == 0 ? 1 : length;
}

size_t char_length(std::string_view text) {
  size_t count = 0;
  for (size_t pos = 0; pos < text.size(); pos += char_bytes(text, pos)) ++count;
  return count;
}

std::string cut(std::string_view text, size_t n) {
  return std::string(text.substr(0, offset_of_char(text, n)));
}

std::string substr_chars(std::string_view text, size_t from, size_t n) {
  const std::string_view rest = text.substr(offset_of_char(text, from));
  return std::string(rest.substr(0, offset_of_char(rest, n)));
}

std::string pad_right(std::string_view text, size_t n) {
  std::string result = cut(text, n);
  const size_t length = char_length(result);
  if (length < n) result.append(n - length, ' ');
  return result;
}

std::string pad_left(std::string_view text, size_t n) {
  const size_t length = char_length(text);
  if (length >= n) return cut(text, n);
  std::string result(n - length, ' ');
  result.append(text);
  return result;
}

std::string right_aligned(long long number, size_t n) {
  const std::string digits = std::to_string(number);
  return digits.size() >= n ? digits : std::string(n - digits.size(), ' ') + digits;
}

std::string trim_left(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

std::string trim_right(std::string_view text) {
  const size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

std::string trim(std::string_view text) {
  return trim_left(trim_right(text));
}

bool is_blank(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

bool same_text(std::string_view a, std::string_view b) {
  const auto without_trailing = [](std::string_view t) {
    const size_t last = t.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view() : t.substr(0, last + 1);
  };
  return without_trailing(a) == without_trailing(b);
}

std::string upper_latin(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const size_t length = char_bytes(text, pos);
    const unsigned char lead = static_cast<unsigned char>(text[pos]);
    if (lead >= 'a' && lead <= 'z') {
      result.push_back(static_cast<char>(lead - 'a' + 'A'));
    } else if (length == 2 && lead == 0xC3) {
      // U+00E0-U+00FE lie 0x20 above their capitals, except the division sign U+00F7; U+00FF's capital
      // lies outside Latin-1.
      const unsigned char second = static_cast<unsigned char>(text[pos + 1]);
      if (second >= 0xA0 && second <= 0xBE && second != 0xB7) {
        result.push_back(static_cast<char>(lead));
        result.push_back(static_cast<char>(second - 0x20));
      } else if (second == 0xBF) {
        result.append("\xC5\xB8");  // Ÿ
      } else {
        result.append(text.substr(pos, length));
      }
    } else {
      result.append(text.substr(pos, length));
    }
    pos += length;
  }
  return result;
}

namespace {

// Moves pos past the leading blanks and an optional sign of a number; false for a blank text.
bool skip_blanks_and_sign(std::string_view text, size_t& pos, bool& negative) {
  pos = text.find_first_not_of(' ');
  if (pos == std::string_view::npos) return false;
  negative = text[pos] == '-';
  if (text[pos] == '-' || text[pos] == '+') ++pos;
  return true;
}

}  // namespace

double text_to_number(std::string_view text) {
  size_t pos = 0;
  bool negative = false;
  if (!skip_blanks_and_sign(text, pos, negative)) return 0;
  // Rewritten with a decimal point for from_chars, which reads exactly and ignores the locale.
  std::string digits;
  bool any_digit = false;
  while (pos < text.size() && is_digit(text[pos])) {
    digits.push_back(text[pos++]);
    any_digit = true;
  }
  if (pos < text.size() && text[pos] == ',') {
    ++pos;
    std::string fraction;
    while (pos < text.size() && is_digit(text[pos])) fraction.push_back(text[pos++]);
    if (!fraction.empty()) {
      if (digits.empty()) digits.push_back('0');
      digits.push_back('.');
      digits.append(fraction);
      any_digit = true;
    }
  }
  if (!any_digit) return 0;
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  (void)end;
  if (error == std::errc::result_out_of_range) value = std::numeric_limits<double>::max();
  return negative ? -value : value;
}

long long text_to_integer(std::string_view text) {
  size_t pos = 0;
  bool negative = false;
  if (!skip_blanks_and_sign(text, pos, negative)) return 0;
  // Accumulated as a negative number so that the lowest value fits; too many digits saturate.
  constexpr long long lowest = std::numeric_limits<long long>::min();
  long long value = 0;
  bool saturated = false;
  for (; pos < text.size() && is_digit(text[pos]); ++pos) {
    const int digit = text[pos] - '0';
    if (saturated || value < (lowest + digit) / 10) {
      saturated = true;
      continue;
    }
    value = value * 10 - digit;
  }
  if (saturated) return negative ? lowest : std::numeric_limits<long long>::max();
  if (negative) return value;
  return value == lowest ? std::numeric_limits<long long>::max() : -value;
}

bool valid_utf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const size_t length = valid_sequence_length(text, pos);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

std::string make_valid_utf8(std::string_view text) {
  // One replacement character per invalid byte, so the character count stays what char_length said.
  std::string result;
  result.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const size_t length = valid_sequence_length(text, pos);
    if (length == 0) {
      result.append("\xEF\xBF\xBD");
      ++pos;
    } else {
      result.append(text.substr(pos, length));
      pos += length;
    }
  }
  return result;
}

std::string tsv_field(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string controls_as_blanks(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[pos]);
    const size_t length = valid_sequence_length(text, pos);
    // C1 controls are the two-byte sequences C2 80 to C2 9F.
    const bool control = lead < 0x20 || lead == 0x7F ||
                         (length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[pos + 1]) <= 0x9F);
    if (control) {
      result.push_back(' ');
    } else {
      result.append(text.substr(pos, length == 0 ? 1 : length));
    }
    pos += length == 0 ? 1 : length;
  }
  return result;
}

void wipe(std::string& secret) {
  // The bytes between the size and the capacity may hold an earlier, longer value.
  secret.resize(secret.capacity());
  explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

}  // namespace tenvo
