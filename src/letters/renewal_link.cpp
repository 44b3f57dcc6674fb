/*
 * Turns a borrower code into the form the renewal address carries, and back. Each digit becomes a
 * table pair chosen by its value and position, the pairs are summed, and the sum's check digit
 * goes in front. Decoding walks the pairs in the same order, rebuilds the sum and compares the
 * check digit, so the two directions must change together.
 */
#include "letters/renewal_link.h"

#include <array>
#include <string_view>
#include <vector>

#include "common/text.h"

namespace tenvo {

namespace {

// The pair table, entries 1 to 60. The web application that reads renewal addresses holds the same
// table: changing an entry makes every renewal address already mailed undecodable.
constexpr std::array<std::string_view, 60> kRenewalPairs = {
    "48", "18", "86", "46", "72", "93", "58", "64", "04", "11", "21", "15", "19", "84", "59",
    "42", "09", "17", "08", "54", "87", "81", "70", "37", "20", "31", "80", "26", "43", "90",
    "56", "41", "23", "71", "14", "95", "49", "79", "63", "60", "10", "40", "61", "97", "83",
    "33", "00", "73", "52", "62", "76", "36", "32", "02", "27", "51", "13", "24", "74", "22"};

constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Decoding finds a pair by comparing it with every entry, so two equal entries would decode wrongly.
constexpr bool valid_pair_table() {
  // An entry left out would be an empty view at the end of the array, which the length test
  // rejects at compile time.
  for (size_t i = 0; i < kRenewalPairs.size(); ++i) {
    if (kRenewalPairs[i].size() != 2 || !is_digit(kRenewalPairs[i][0]) || !is_digit(kRenewalPairs[i][1])) {
      return false;
    }
    for (size_t j = i + 1; j < kRenewalPairs.size(); ++j) {
      if (kRenewalPairs[i] == kRenewalPairs[j]) return false;
    }
  }
  return true;
}
static_assert(valid_pair_table(), "the renewal pair table needs 60 distinct two-digit codes");

// Keeps the table index in range: the highest is digit 9 in position 20, 9 + 2 * 20 = 49 of 60.
constexpr size_t kMaxSourceLength = 20;
// As long as the longest coded text: one check digit and 20 pairs.
const std::string kFailure(41, ' ');

// The characters (code points) of a text, each as its own UTF-8 string.
std::vector<std::string> characters(std::string_view text) {
  std::vector<std::string> result;
  for (size_t pos = 0; pos < text.size();) {
    const size_t length = char_bytes(text, pos);
    result.emplace_back(text.substr(pos, length));
    pos += length;
  }
  return result;
}

bool is_digit_character(const std::string& c) {
  return c.size() == 1 && is_digit(c[0]);
}

int pair_value(std::string_view pair) {
  return (pair[0] - '0') * 10 + (pair[1] - '0');
}

// Entry `index` of the pair table, counted from 1.
std::string_view pair_entry(int index) {
  return kRenewalPairs[static_cast<size_t>(index - 1)];
}

void code(const std::string& source, std::string& result) {
  const std::vector<std::string> chars = characters(trim_right(source));
  if (chars.size() > kMaxSourceLength) {
    result = kFailure;
    return;
  }
  long long sum = 0;
  std::string coded;
  for (size_t i = 1; i <= chars.size(); ++i) {
    const std::string& c = chars[i - 1];
    std::string pair;
    if (is_digit_character(c)) {
      // Equal digits in different places take different entries: 7 in position 3 takes entry 7 + 2
      // * 3 = 13.
      pair = pair_entry((c[0] - '0') + 2 * static_cast<int>(i));
      sum += pair_value(pair);
    } else {
      // Adds nothing to the sum. The character comes first, so decode can tell this pair from a
      // table pair, which starts with a digit.
      pair = c + "1";
    }
    coded = trim(coded) + pair;
  }
  int check_digit = 0;
  compute_check_digit(sum, check_digit);
  result = std::string(1, static_cast<char>('0' + check_digit)) + coded;
}

void decode(const std::string& source, std::string& result) {
  const std::vector<std::string> chars = characters(trim_right(source));
  const size_t n = chars.size();
  const int expected = n > 0 && is_digit_character(chars[0]) ? chars[0][0] - '0' : 0;
  long long sum = 0;
  int position = 0;
  std::string decoded;
  for (size_t k = 2; k <= n; k += 2) {
    std::string c = chars[k - 1];
    // k counts from 1 and starts after the check digit; a last character without a partner stands
    // alone.
    const std::string pair = k < n ? c + chars[k] : c;
    ++position;
    if (is_digit_character(c)) {
      for (int j = 1; j <= static_cast<int>(kRenewalPairs.size()); ++j) {
        if (pair != pair_entry(j)) continue;
        // Undoes the index made in code: entry 13 in position 3 gives 13 - 6 = 7. Entry 3 in
        // position 2 gives -1, which is no digit and becomes "*".
        const int digit = j - 2 * position;
        c = digit >= 0 && digit <= 9 ? std::string(1, static_cast<char>('0' + digit)) : "*";
        sum += pair_value(pair);
      }
    }
    decoded = trim(decoded) + c;
  }
  int check_digit = 0;
  compute_check_digit(sum, check_digit);
  result = check_digit == expected ? decoded : kFailure;
}

}  // namespace

void apply_renewal_code(const std::string& source, const std::string& function, std::string& result) {
  if (same_text(function, "C")) {
    code(source, result);
  } else {
    decode(source, result);
  }
}

// Remainders 2 to 10 give 9 to 1, and both 0 and 1 give 0, so the result fits the single character
// that code puts in front: 25 leaves 3 and gives 8.
void compute_check_digit(long long number, int& check_digit) {
  const long long r = number % 11;
  check_digit = r == 0 || r == 1 ? 0 : static_cast<int>(11 - r);
}

}  // namespace tenvo
