// Numbers written as text with the decimal comma: the picture layout of the letters ("999,999.99") and
// the plain two-decimal form.
//
// Rounding. A double such as 1.005 or 0.285 is stored a hair below the decimal it came from, and a naive
// rounding would give 1,00 and 0,28. The value is therefore first written with 15 significant digits (the
// precision a double keeps for any decimal input), which restores the decimal a person typed or computed,
// and that decimal text is rounded to the wanted decimals with halves away from zero.
#include "common/number_picture.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "common/text.h"

namespace tenvo {

namespace {

struct Decimal {
  bool negative = false;
  std::string integer = "0";  // no leading zeros, "0" for a zero integer part
  std::string fraction;       // exactly the wanted number of digits
};

// Adds one unit in the last place of a digit string; returns false when the carry runs off the left.
bool increment(std::string& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return true;
    }
    digits[i] = '0';
  }
  return false;
}

// The finite number rounded to `decimals` places, halves away from zero, on its 15-digit decimal form.
Decimal round_decimal(double number, int decimals) {
  if (decimals < 0) decimals = 0;
  Decimal result;
  result.fraction.assign(static_cast<size_t>(decimals), '0');
  if (number == 0) return result;

  // "d.dddddddddddddde±x": 15 significant digits, written without regard to the locale.
  char buffer[64];
  const auto written =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(number), std::chars_format::scientific, 14);
  const std::string_view text(buffer, static_cast<size_t>(written.ptr - buffer));
  const size_t e_at = text.find('e');
  std::string significant;
  for (char c : text.substr(0, e_at)) {
    if (c != '.') significant.push_back(c);
  }
  const long exponent = std::strtol(std::string(text.substr(e_at + 1)).c_str(), nullptr, 10);

  // Split the significant digits at the decimal point, which stands behind exponent + 1 of them.
  const long point = exponent + 1;
  std::string integer;
  std::string fraction;
  if (point <= 0) {
    integer = "0";
    fraction = std::string(static_cast<size_t>(-point), '0') + significant;
  } else if (static_cast<size_t>(point) >= significant.size()) {
    integer = significant + std::string(static_cast<size_t>(point) - significant.size(), '0');
  } else {
    integer = significant.substr(0, static_cast<size_t>(point));
    fraction = significant.substr(static_cast<size_t>(point));
  }
  if (fraction.size() < static_cast<size_t>(decimals) + 1)
    fraction.resize(static_cast<size_t>(decimals) + 1, '0');

  const bool round_up = fraction[static_cast<size_t>(decimals)] >= '5';
  std::string kept = integer + fraction.substr(0, static_cast<size_t>(decimals));
  if (round_up && !increment(kept)) kept.insert(kept.begin(), '1');

  std::string whole = kept.substr(0, kept.size() - static_cast<size_t>(decimals));
  const size_t first = whole.find_first_not_of('0');
  result.integer = first == std::string::npos ? "0" : whole.substr(first);
  result.fraction = kept.substr(kept.size() - static_cast<size_t>(decimals));
  result.negative = number < 0 && kept.find_first_not_of('0') != std::string::npos;
  return result;
}

size_t count_nines(std::string_view mask) {
  size_t count = 0;
  for (char c : mask) count += c == '9';
  return count;
}

}  // namespace

std::string number_picture(double number, std::string_view picture) {
  const size_t width = char_length(picture);
  // A number with no decimal form fills the picture with stars rather than show a wrong amount.
  if (!std::isfinite(number)) return std::string(width, '*');

  const size_t point = picture.find('.');
  std::string integer_mask(picture.substr(0, point));
  const std::string_view fraction_mask =
      point == std::string_view::npos ? std::string_view() : picture.substr(point + 1);
  const Decimal value = round_decimal(number, static_cast<int>(count_nines(fraction_mask)));

  // More integer digits than the picture holds: the picture grows on the left in groups of three, so no
  // digit is lost and the grouping goes on; the result is then wider than the picture.
  const bool grouped = integer_mask.find(',') != std::string::npos;
  while (count_nines(integer_mask) < value.integer.size()) integer_mask.insert(0, grouped ? "999," : "9");

  // Integer positions are filled from the right; a separator shows only with a digit on its left.
  std::string integer_part(integer_mask.size(), ' ');
  size_t remaining = value.integer.size();
  for (size_t i = integer_mask.size(); i-- > 0;) {
    const char c = integer_mask[i];
    if (c == '9') {
      integer_part[i] = remaining > 0 ? value.integer[--remaining] : ' ';
    } else if (c == ',') {
      integer_part[i] = remaining > 0 ? '.' : ' ';
    } else {
      integer_part[i] = c;
    }
  }

  std::string result = integer_part;
  if (point != std::string_view::npos) {
    result.push_back(',');
    size_t next = 0;
    for (char c : fraction_mask) result.push_back(c == '9' ? value.fraction[next++] : c);
  }

  if (value.negative) {
    // The minus sign takes the blank just left of the number, or widens the result.
    const size_t first = result.find_first_not_of(' ');
    if (first != std::string::npos && first > 0) {
      result[first - 1] = '-';
    } else {
      result.insert(result.begin(), '-');
    }
  }
  // Drop the blanks that only the grown picture added, keeping at least the picture's width.
  while (char_length(result) > width && result.front() == ' ') result.erase(result.begin());
  return result;
}

std::string decimal_comma(double number, int decimals) {
  if (!std::isfinite(number)) return "*";
  const Decimal value = round_decimal(number, decimals);
  std::string result = value.negative ? "-" : "";
  result += value.integer;
  if (!value.fraction.empty()) result += "," + value.fraction;
  return result;
}

}  // namespace tenvo
