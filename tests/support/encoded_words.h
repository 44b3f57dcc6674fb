// Reading back header values as written: their encoded words, whether two of them meet, and texts
// compared with runs of blanks squeezed (Python's default reader keeps the blank where two encoded
// words meet, which RFC 2047 drops).
#pragma once

#include <string>
#include <vector>

namespace tenvo::test {

// The encoded words of a header value, as written.
inline std::vector<std::string> encoded_words_in(const std::string& value) {
  std::vector<std::string> words;
  for (size_t start = 0; (start = value.find("=?", start)) != std::string::npos;) {
    const size_t end = value.find("?=", value.find('?', value.find('?', start + 2) + 1) + 1);
    if (end == std::string::npos) break;
    words.push_back(value.substr(start, end + 2 - start));
    start = end + 2;
  }
  return words;
}

// Whether two encoded words of the value have only blanks and folds between them.
inline bool neighbouring_encoded_words(const std::string& value) {
  for (size_t end = 0; (end = value.find("?=", end)) != std::string::npos; ++end) {
    const size_t next = value.find_first_not_of(" \r\n\t", end + 2);
    if (next != std::string::npos && value.compare(next, 2, "=?") == 0) return true;
  }
  return false;
}

// Runs of blanks made one blank.
inline std::string squeezed(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  }
  return out;
}

}  // namespace tenvo::test
