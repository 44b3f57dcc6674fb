// Header texts: display names, subjects and folded header lines that stay valid whatever the text.
#include "mail/header_text.h"

#include <algorithm>
#include <vector>

#include "common/text.h"

namespace tenvo {

namespace {

constexpr size_t kFoldWidth = 76;
// "=?UTF-8?Q?" and "?=" around at most 54 characters keep "Subject: " and one word within 76.
constexpr size_t kEncodedWordPayload = 54;
// The width of a full encoded word; a quoted piece of a display name made of several words stays within
// it too.
constexpr size_t kEncodedWordWidth = kEncodedWordPayload + 12;
// The longest encoded word RFC 2047 allows, "=?UTF-8?Q?" and "?=" included.
constexpr size_t kLongestEncodedWord = 75;
// Longer plain words or names are encoded instead, so that a fold can always keep lines short.
constexpr size_t kLongestPlainWord = 70;
constexpr const char* kHex = "0123456789ABCDEF";

bool needs_encoding(std::string_view word) {
  for (unsigned char c : word) {
    if (!printable_ascii(c)) return true;
  }
  // A plain word that looks like an encoded word would be decoded by the reader; one with an angle
  // bracket could pass for an address to a careless one.
  return word.find("=?") != std::string_view::npos || word.find_first_of("<>") != std::string_view::npos ||
         word.size() > kLongestPlainWord;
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

// The encoded word of a piece of text: "Q", which keeps ASCII letters readable, when it fits in 75
// characters or is not longer than "B"; otherwise "B".
std::string encoded_word(std::string_view piece) {
  std::string q;
  for (size_t pos = 0; pos < piece.size(); pos += char_bytes(piece, pos)) {
    q += q_encoded(piece.substr(pos, char_bytes(piece, pos)));
  }
  q = "=?UTF-8?Q?" + q + "?=";
  if (q.size() <= kLongestEncodedWord) return q;
  const std::string b = "=?UTF-8?B?" + base64_text(piece) + "?=";
  return b.size() < q.size() ? b : q;
}

size_t encoded_width(std::string_view piece) {
  return encoded_word(piece).size();
}

// A run of a display name as encoded words of at most 75 characters, separated by blanks (where a header
// line may fold), each cut between whole characters and, where one is near, before a blank: a decoder
// that follows RFC 2047 drops the blanks between them and reads the run exactly.
std::string encoded_pieces(std::string_view text) {
  std::string out;
  std::string piece;
  const auto flush = [&] {
    if (!out.empty()) out += ' ';
    out += encoded_word(piece);
    piece.clear();
  };
  for (size_t pos = 0; pos < text.size();) {
    const std::string_view character = text.substr(pos, char_bytes(text, pos));
    if (!piece.empty() && encoded_width(piece + std::string(character)) > kLongestEncodedWord) {
      const size_t blank = piece.rfind(' ');
      std::string rest;
      if (blank != std::string::npos && blank > 0 &&
          encoded_width(piece.substr(blank) + std::string(character)) <= kLongestEncodedWord) {
        rest = piece.substr(blank);
        piece.erase(blank);
      }
      flush();
      piece = rest;
    }
    piece += character;
    pos += character.size();
  }
  if (!piece.empty() || out.empty()) flush();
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
// no two encoded words are neighbours but in a run too long for one. A short name without double blanks
// is one encoded word; otherwise runs of plain words become quoted strings and each run of other words
// one encoded word, or several of at most 75 characters the RFC 2047 way when it is longer.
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
  if (name.find("  ") == std::string::npos && encoded_width(name) <= kLongestEncodedWord) {
    return encoded_word(name);
  }

  std::string out;
  for (const Run& run : runs) {
    if (!out.empty()) out += ' ';
    if (run.plain) {
      out += quoted_words(run.text);
      continue;
    }
    out += encoded_pieces(run.text);
  }
  return out;
}

}  // namespace

bool printable_ascii(unsigned char c) {
  return c >= 0x20 && c <= 0x7E;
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

std::string header_safe(std::string_view text) {
  const std::string valid = make_valid_utf8(text);
  std::string out;
  out.reserve(valid.size());
  for (size_t pos = 0; pos < valid.size();) {
    const size_t length = char_bytes(valid, pos);
    const unsigned char lead = static_cast<unsigned char>(valid[pos]);
    // C0 controls (TAB, ESC, ...), DEL, and the C1 controls U+0080 to U+009F, two bytes each.
    const bool control = lead < 0x20 || lead == 0x7F ||
                         (lead == 0xC2 && length == 2 && static_cast<unsigned char>(valid[pos + 1]) <= 0x9F);
    if (control) {
      out += ' ';
    } else {
      out.append(valid, pos, length);
    }
    pos += length;
  }
  return out;
}

std::string base64_text(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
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

}  // namespace tenvo
