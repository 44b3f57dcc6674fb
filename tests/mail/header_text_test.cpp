// Header texts without a server: names and subjects, encoded words, folding, and display names as
// real decoders read them.
#include "mail/header_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "support/encoded_words.h"
#include "support/process.h"

namespace tenvo {
namespace {

using test::encoded_words_in;
using test::neighbouring_encoded_words;
using test::squeezed;

// Checks header text at three levels: the exact bytes mailbox_text and subject_text give, the
// folds header_line adds to them, and what independent decoders read back. lines_of and unfolded
// take a folded header apart, so that a test can measure its lines and get its value back.
// decoded_names hands a finished header line to a Python child process, which makes the last test
// need python3 under /usr/bin.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  // A tail without CR LF still counts as a line, while a final CR LF adds no empty one: "a\r\nb"
  // and "a\r\nb\r\n" both give a and b.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string unfolded(std::string text) {
  // Erases the two bytes of CR LF and leaves the blank, because a fold goes in front of a blank
  // that belongs to the value: "a\r\n b" becomes "a b". The CR LF that ends the header has no
  // blank after it and stays.
  for (size_t at; (at = text.find("\r\n ")) != std::string::npos;) text.erase(at, 2);
  return text;
}

// ASCII names go in quotes, with quote and backslash escaped; others become a Q encoded word, with
// "_" for a blank and =XX for each UTF-8 byte, so á gives =C3=A1. CR and LF turn into one blank
// each, which keeps "Bcc:" inside the name. The two bytes C2 9B are one control character and give
// one blank. A name that looks encoded is encoded again, or readers would show x instead of the
// name.
TEST(HeaderText, NamesAndSubjects) {
  static const struct {
    const char* what;
    std::string text;
    std::string expected;
  } names[] = {
      {"plain name", "Maria da Silva", "\"Maria da Silva\" <m@x.br>"},
      {"name that is an address", "m@x.br", "\"m@x.br\" <m@x.br>"},
      {"quotes and backslash", "Ana \"Nina\" \\ S.", "\"Ana \\\"Nina\\\" \\\\ S.\" <m@x.br>"},
      {"no name", "", "<m@x.br>"},
      {"accented", "Usuário", "=?UTF-8?Q?Usu=C3=A1rio?= <m@x.br>"},
      {"accented with blanks", "José da Conceição", "=?UTF-8?Q?Jos=C3=A9_da_Concei=C3=A7=C3=A3o?= <m@x.br>"},
      {"CR LF", "Maria\r\nBcc: x@y.br", "\"Maria  Bcc: x@y.br\" <m@x.br>"},
      {"TAB, ESC, DEL and a C1 control", "Ana\tMaria\x1b[31m\x7fSilva\xC2\x9B",
       "\"Ana Maria [31m Silva \" <m@x.br>"},
      {"looks encoded", "=?UTF-8?Q?x?=", "=?UTF-8?Q?=3D=3FUTF-8=3FQ=3Fx=3F=3D?= <m@x.br>"},
  };
  for (const auto& c : names) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mailbox_text({c.text, "m@x.br"}), c.expected);
  }

  // Plain words between accented ones stay readable. Accented neighbours share one encoded word,
  // with the blank inside as "_", because decoders drop a blank that stands between two encoded
  // words. The lone byte C3 is no valid UTF-8 and comes out as U+FFFD, the bytes EF BF BD.
  static const struct {
    const char* what;
    std::string text;
    std::string expected;
  } subjects[] = {
      {"plain", "Aviso de atraso", "Aviso de atraso"},
      {"accented words apart", "Felicitações pelo aniversário",
       "=?UTF-8?Q?Felicita=C3=A7=C3=B5es?= pelo =?UTF-8?Q?anivers=C3=A1rio?="},
      {"accented words together", "Olá Usuário", "=?UTF-8?Q?Ol=C3=A1_Usu=C3=A1rio?="},
      {"double blank kept", "Aviso  final", "Aviso  final"},
      {"CR LF", "Aviso\r\nBcc: x@y.br", "Aviso  Bcc: x@y.br"},
      {"TAB and ESC", "Aviso\tfinal\x1b", "Aviso final "},
      {"invalid UTF-8", "Aviso \xC3", "Aviso =?UTF-8?Q?=EF=BF=BD?="},
  };
  for (const auto& c : subjects) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(subject_text(c.text), c.expected);
  }
}

TEST(HeaderText, LongValuesFoldIntoShortLines) {
  std::string words;
  for (int k = 0; k < 30; ++k) words += (k ? " " : "") + std::string("renovação") + std::to_string(k);
  std::string names;
  for (int k = 0; k < 10; ++k)
    names += (k ? ", " : "") + mailbox_text({"Leitor Número " + std::to_string(k), "l@x.br"});
  static const struct {
    const char* name;
    std::string value;
    // Passed on as the third argument of header_line: true for the address list, false for the
    // subjects.
    bool keep_quoted;
  } cases[] = {
      {"Subject", subject_text(words), false},
      {"Subject", subject_text(std::string(200, 'x')), false},
      {"To", names, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.substr(0, 40));
    const std::string line = header_line(c.name, c.value, c.keep_quoted);
    const std::vector<std::string> lines = lines_of(line);
    // Proves that folding took place, so the length check below means something. The 200 x's hold
    // no blank to fold at, so subject_text itself has to cut them into pieces with blanks between.
    EXPECT_GT(lines.size(), 2u);
    for (const std::string& l : lines) {
      EXPECT_LE(l.size(), 76u) << l;
      // Fails for a line of blanks alone and for an empty one, which would end the headers early.
      EXPECT_NE(l.find_first_not_of(' '), std::string::npos);
    }
    // Folding may add nothing but CR LF: without the folds, name and value must be back byte for
    // byte.
    EXPECT_EQ(unfolded(line), std::string(c.name) + ": " + c.value + "\r\n");
  }
}

// The display names of a From or To header line as two kinds of reader decode them, one a line: first
// Python's email package (policy.default), which keeps the blank between two encoded words (so a run of
// a name too long for one encoded word reads with a blank doubled where its words meet), then RFC 2047
// decoding of the parsed names (decode_header and make_header), which drops it.
std::vector<std::string> decoded_names(const std::string& line) {
  // Prints the names in two blocks of equal length, the policy.default reading first, so with n
  // names the caller finds name k at k and at n + k. Decoding the input as ASCII makes the script
  // fail on a raw accented byte in the header. The extra CR LF closes the header block, and the
  // output goes out as UTF-8 bytes whatever the locale is.
  static const char* const kScript = R"(
import re, sys, email, email.utils
from email import policy
from email.header import decode_header, make_header
raw = sys.stdin.buffer.read()
field, value = raw.decode("ascii").split(":", 1)
message = email.message_from_bytes(raw + b"\r\n", policy=policy.default)
names = [a.display_name for a in message[field].addresses]
parsed = email.utils.getaddresses([re.sub(r"\r?\n", "", value)])
names += [str(make_header(decode_header(n))) for n, _ in parsed]
sys.stdout.buffer.write("".join(n + "\n" for n in names).encode("utf-8"))
)";
  const test::RunResult result = test::run_program("/usr/bin/python3", {"-c", kScript}, {.stdin_text = line});
  // The script writes only at its very end, so a failed run gives no names and the size checks of
  // the callers stop the test.
  EXPECT_EQ(result.exit_status, 0) << result.err;
  std::vector<std::string> names;
  for (size_t start = 0, end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1) {
    names.push_back(result.out.substr(start, end - start));
  }
  return names;
}

TEST(HeaderText, DisplayNamesReadTheSameInEveryDecoder) {
  // With ç and ã as one character each, the word has 9 characters and every further one adds 10
  // with its blank, so the loop stops at 12 words and 119 characters.
  std::string longest = "Conceição";  // as long as any name a run sends, every word accented
  while (char_length(longest) + 10 <= 120) longest += " Conceição";
  static const struct {
    const char* what;
    std::vector<std::string> names;  // one makes a From header, several a To list
    bool short_lines;                // every line within 78 characters
  } cases[] = {
      {"all ASCII", {"Maria da Silva"}, true},
      {"long all ASCII",
       {"Biblioteca Municipal de Sao Paulo. Responsavel Maria Aparecida da Silva Pereira CRB: 8/1234"},
       true},
      {"colon and quotes", {"Ana \"Nina\" Souza: leitora \\ CRB: 8/1"}, true},
      {"colon and quotes with accents", {"Conceição \"Nina\" Araújo: CRB São Paulo"}, true},
      {"short accented", {"José da Conceição"}, true},
      {"sender name", {"Biblioteca Municipal de São Paulo. Responsável Conceição CRB: 8/1234"}, true},
      {"long accented sender name",
       {"Associação Católica Educação Pública Assistência. José Antônio Araújo Magalhães CRB: 8/12345-São "
        "Paulo"},
       false},
      {"longest name", {longest}, false},
      {"double blanks beside plain words", {"Conceição  de  Araújo  e  Gonçalves  da  Silva  Júnior"}, true},
      {"looks encoded", {"=?UTF-8?Q?x?= São_Paulo a=?b ?="}, true},
      {"CR LF", {"José\r\nBcc: intruso@example.com"}, true},
      {"several recipients",
       {"Leitor Número 1", "Ana \"Nina\" Souza", "Biblioteca Municipal de São Paulo. Responsável Conceição"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string value;
    for (size_t k = 0; k < c.names.size(); ++k) {
      value += (k ? ", " : "") + mailbox_text({c.names[k], "r" + std::to_string(k) + "@x.br"});
    }
    const std::string line = header_line(c.names.size() == 1 ? "From" : "To", value, true);
    const std::string joined = unfolded(line);
    // The first CR or LF left after unfolding must be the final pair, so no part of a name, such
    // as the "Bcc:" case, can start a header line of its own.
    EXPECT_EQ(joined.find_first_of("\r\n"), joined.size() - 2) << line;
    if (c.short_lines) {
      for (const std::string& l : lines_of(line)) EXPECT_LE(l.size(), 78u) << l;
    }
    // The 75 character limit of an encoded word holds even in the cases whose lines may run longer
    // than 78.
    for (const std::string& word : encoded_words_in(line)) EXPECT_LE(word.size(), 75u) << word;
    const std::vector<std::string> decoded = decoded_names(line);
    // Two readings of each name must be there before the loop indexes both blocks.
    ASSERT_EQ(decoded.size(), 2 * c.names.size()) << line;
    for (size_t k = 0; k < c.names.size(); ++k) {
      // Only names with encoded words side by side are compared through squeezed, for the doubled
      // blank; every other name has to match exactly.
      if (neighbouring_encoded_words(mailbox_text({c.names[k], "r@x.br"}))) {
        EXPECT_EQ(squeezed(decoded[k]), squeezed(header_safe(c.names[k]))) << "policy.default of " << line;
      } else {
        EXPECT_EQ(decoded[k], header_safe(c.names[k])) << "policy.default of " << line;
      }
      EXPECT_EQ(decoded[c.names.size() + k], header_safe(c.names[k])) << "RFC 2047 of " << line;
    }
  }

  // Far longer than any name sent, a run is cut into encoded words of folding size: RFC 2047 still reads
  // it exactly.
  std::string huge;
  while (huge.size() < 1500) huge += (huge.empty() ? "" : " ") + std::string("Conceição");
  // The word takes 11 bytes and 12 with its blank, so huge holds 126 words, 11 + 125 * 12 = 1511
  // bytes.
  const std::string line = header_line("From", mailbox_text({huge, "r@x.br"}), true);
  for (const std::string& l : lines_of(line)) EXPECT_LE(l.size(), 78u) << l;
  for (const std::string& word : encoded_words_in(line)) EXPECT_LE(word.size(), 75u) << word;
  const std::vector<std::string> decoded = decoded_names(line);
  ASSERT_EQ(decoded.size(), 2u);
  // Only the RFC 2047 reading is compared; decoded[0] may hold doubled blanks where the encoded
  // words meet.
  EXPECT_EQ(decoded[1], huge);
}

}  // namespace
}  // namespace tenvo
