// Message building without a server: the address check, header encodings and folding, the body and
// attachment encodings, and the layout of a whole message.
#include "mail/message_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "support/process.h"

namespace tenvo {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string unfolded(std::string text) {
  for (size_t at; (at = text.find("\r\n ")) != std::string::npos;) text.erase(at, 2);
  return text;
}

TEST(AddressCheck, RefusesWhatCouldBreakTheEnvelopeOrAHeaderOrSplitOrRoute) {
  static const struct {
    const char* address;
    const char* problem;
  } cases[] = {
      {"ana@example.com", ""},
      {"joão@bibliotéca.br", ""},
      {"", "vazio"},
      {"ana silva@example.com", "contém espaço"},
      {"ana@example.com\r\nBcc: x@y", "contém CR ou LF"},
      {"ana\n@example.com", "contém CR ou LF"},
      {"ana\t@example.com", "contém espaço"},
      {"<ana@example.com>", "contém < ou >"},
      {"ana@example.com>", "contém < ou >"},
      {"ana.example.com", "sem @"},
      // Only a plain local@domain: nothing a reader could split into two mailboxes or a server could
      // relay to another one.
      {"ana.maria+avisos@mail.example-1.com.br", ""},
      {"o'brien!x#y$z&w*v=u?t^s_r`q{p|o}n~m/l-k@example.org", ""},
      {"ana@[192.0.2.17]", ""},
      {"ana@[IPv6:2001:db8::1]", ""},
      {"h07@ok.example,evil07@evil.example", "contém vírgula"},
      {"h07@ok.example,", "contém vírgula"},
      {"@relay.example:evil@evil.example", "rota de origem"},
      {"@a,@b:evil@evil.example", "contém vírgula"},
      {"evil%evil.example@ok.example", "roteamento com %"},
      {"\"evil@evil.example\"@ok.example", "parte local entre aspas"},
      {"\"ana\"@example.org", "parte local entre aspas"},
      {"evil@evil.example@ok.example", "mais de um @"},
      {".ana@example.org", "parte local fora da forma local@domínio"},
      {"ana.@example.org", "parte local fora da forma local@domínio"},
      {"ana..maria@example.org", "parte local fora da forma local@domínio"},
      {"ana(comentario)@example.org", "parte local fora da forma local@domínio"},
      {"ana;x@example.org", "parte local fora da forma local@domínio"},
      {"ana\\x@example.org", "parte local fora da forma local@domínio"},
      {"ana:x@example.org", "parte local fora da forma local@domínio"},
      {"ana[x]@example.org", "parte local fora da forma local@domínio"},
      {"@example.org", "rota de origem"},
      {"ana@", "domínio fora da forma local@domínio"},
      {"ana@example..org", "domínio fora da forma local@domínio"},
      {"ana@.example.org", "domínio fora da forma local@domínio"},
      {"ana@example.org.", "domínio fora da forma local@domínio"},
      {"ana@exa_mple.org", "domínio fora da forma local@domínio"},
      {"ana@example.org:25", "domínio fora da forma local@domínio"},
      {"ana@[192.0.2.256]", "domínio fora da forma local@domínio"},
      {"ana@[192.0.2]", "domínio fora da forma local@domínio"},
      {"ana@[tag:dados]", "domínio fora da forma local@domínio"},
      {"ana@[IPv6:zz::1]", "domínio fora da forma local@domínio"},
      {"ana@exam\xC2\x85"
       "ple.org",
       "domínio fora da forma local@domínio"},
      {"an\xFF"
       "a@example.org",
       "parte local fora da forma local@domínio"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(address_problem(c.address), c.problem);
  }
}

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
      {"looks encoded", "=?UTF-8?Q?x?=", "=?UTF-8?Q?=3D=3FUTF-8=3FQ=3Fx=3F=3D?= <m@x.br>"},
  };
  for (const auto& c : names) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mailbox_text({c.text, "m@x.br"}), c.expected);
  }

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
    EXPECT_GT(lines.size(), 2u);
    for (const std::string& l : lines) {
      EXPECT_LE(l.size(), 76u) << l;
      EXPECT_NE(l.find_first_not_of(' '), std::string::npos);
    }
    EXPECT_EQ(unfolded(line), std::string(c.name) + ": " + c.value + "\r\n");
  }
}

// The display names of a From or To header line as two kinds of reader decode them, one a line: first
// Python's email package (policy.default), which keeps the blank between two encoded words, then RFC 2047
// decoding of the parsed names (decode_header and make_header), which drops it.
std::vector<std::string> decoded_names(const std::string& line) {
  static const char* const kScript = R"(
import sys, email, email.utils
from email import policy
from email.header import decode_header, make_header
raw = sys.stdin.buffer.read()
field, value = raw.decode("ascii").split(":", 1)
message = email.message_from_bytes(raw + b"\r\n", policy=policy.default)
names = [a.display_name for a in message[field].addresses]
parsed = email.utils.getaddresses([value.replace("\r\n", "")])
names += [str(make_header(decode_header(n))) for n, _ in parsed]
sys.stdout.buffer.write("".join(n + "\n" for n in names).encode("utf-8"))
)";
  const test::RunResult result = test::run_program("/usr/bin/python3", {"-c", kScript}, {.stdin_text = line});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  std::vector<std::string> names;
  for (size_t start = 0, end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1) {
    names.push_back(result.out.substr(start, end - start));
  }
  return names;
}

TEST(HeaderText, DisplayNamesReadTheSameInEveryDecoder) {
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
    EXPECT_EQ(joined.find_first_of("\r\n"), joined.size() - 2) << line;
    if (c.short_lines) {
      for (const std::string& l : lines_of(line)) EXPECT_LE(l.size(), 78u) << l;
    }
    const std::vector<std::string> decoded = decoded_names(line);
    ASSERT_EQ(decoded.size(), 2 * c.names.size()) << line;
    for (size_t k = 0; k < c.names.size(); ++k) {
      EXPECT_EQ(decoded[k], header_safe(c.names[k])) << "policy.default of " << line;
      EXPECT_EQ(decoded[c.names.size() + k], header_safe(c.names[k])) << "RFC 2047 of " << line;
    }
  }

  // Far longer than any name sent, a run is cut into encoded words of folding size: RFC 2047 still reads
  // it exactly.
  std::string huge;
  while (huge.size() < 1500) huge += (huge.empty() ? "" : " ") + std::string("Conceição");
  const std::string line = header_line("From", mailbox_text({huge, "r@x.br"}), true);
  for (const std::string& l : lines_of(line)) EXPECT_LE(l.size(), 78u) << l;
  const std::vector<std::string> decoded = decoded_names(line);
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_EQ(decoded[1], huge);
}

TEST(BodyEncoding, QuotedPrintable) {
  static const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"Prezado leitor,", "Prezado leitor,"},
      {"a=b", "a=3Db"},
      {"Endereço para renovação: ", "Endere=C3=A7o para renova=C3=A7=C3=A3o:=20"},
      {"fim \r\nfim\t\r\n", "fim=20\r\nfim=09\r\n"},
      {".\r\n.linha", "=2E\r\n=2Elinha"},
      {std::string(80, 'a'), std::string(75, 'a') + "=\r\n" + std::string(5, 'a')},
      {std::string(74, 'a') + "ç", std::string(74, 'a') + "=\r\n=C3=A7"},
      {std::string(75, 'a') + ".b", std::string(75, 'a') + "=\r\n=2Eb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(quoted_printable(c.text), c.expected);
  }
  EXPECT_EQ(crlf_text("a\nb\rc\r\nd\n\n"), "a\r\nb\r\nc\r\nd\r\n\r\n");
}

TEST(BodyEncoding, Base64Lines) {
  std::string full_line;  // 57 bytes make exactly one line of 76 characters
  for (int k = 0; k < 19; ++k) full_line += "YWFh";
  static const struct {
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"f", "Zg==\r\n"},
      {"fo", "Zm8=\r\n"},
      {"foo", "Zm9v\r\n"},
      {std::string("\0\xff\xfe", 3), "AP/+\r\n"},
      {std::string(57, 'a'), full_line + "\r\n"},
      {std::string(58, 'a'), full_line + "\r\nYQ==\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    EXPECT_EQ(base64(c.bytes), c.expected);
  }
}

TEST(MailDate, DayNamesAndOffsets) {
  EXPECT_EQ(mail_date(datetime_from_parts(2024, 3, 5, 8, 30, 0), -180), "Tue, 05 Mar 2024 08:30:00 -0300");
  EXPECT_EQ(mail_date(datetime_from_parts(2023, 12, 31, 23, 59, 59), 330), "Sun, 31 Dec 2023 23:59:59 +0530");
  EXPECT_EQ(mail_date(datetime_from_parts(2024, 2, 29, 0, 0, 1), 0), "Thu, 29 Feb 2024 00:00:01 +0000");
}

MailContent sample_content() {
  MailContent content;
  content.sender = {"Biblioteca Central", "biblioteca@example.com"};
  content.to = {{"Ana", "ana@example.com"}, {"Ana", "ana2@example.com"}};
  content.subject = "Aviso";
  content.body = "Linha 1\r\nLinha ç";
  return content;
}

const MessageStamp kStamp{"Tue, 05 Mar 2024 08:30:00 -0300", "<20240305083000.abc@example.com>", "=_b"};

TEST(ComposeMessage, PlainTextMessage) {
  EXPECT_EQ(compose_message(sample_content(), kStamp),
            "Date: Tue, 05 Mar 2024 08:30:00 -0300\r\n"
            "From: \"Biblioteca Central\" <biblioteca@example.com>\r\n"
            "To: \"Ana\" <ana@example.com>, \"Ana\" <ana2@example.com>\r\n"
            "Subject: Aviso\r\n"
            "Message-ID: <20240305083000.abc@example.com>\r\n"
            "MIME-Version: 1.0\r\n"
            "Auto-Submitted: auto-generated\r\n"
            "Content-Type: text/plain; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\n"
            "\r\n"
            "Linha 1\r\n"
            "Linha =C3=A7\r\n");
}

TEST(ComposeMessage, CopiesAndAttachments) {
  MailContent content = sample_content();
  content.cc = {{"c@example.com", "c@example.com"}};
  content.attachments = {{"multa.txt", "abc"}, {"relatório de \"multas\".pdf", "xyz"}};
  const std::string message = compose_message(content, kStamp);
  EXPECT_NE(message.find("\r\nCc: \"c@example.com\" <c@example.com>\r\n"), std::string::npos);
  const std::string expected_tail =
      "Content-Type: multipart/mixed;\r\n boundary=\"=_b\"\r\n"
      "\r\n"
      "--=_b\r\n"
      "Content-Type: text/plain; charset=UTF-8\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n"
      "\r\n"
      "Linha 1\r\n"
      "Linha =C3=A7\r\n"
      "--=_b\r\n"
      "Content-Type: application/octet-stream;\r\n name=\"multa.txt\"\r\n"
      "Content-Disposition: attachment;\r\n filename=\"multa.txt\"\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "\r\n"
      "YWJj\r\n"
      "--=_b\r\n"
      "Content-Type: application/octet-stream;\r\n name*=UTF-8''relat%C3%B3rio%20de%20%22multas%22.pdf\r\n"
      "Content-Disposition: attachment;\r\n filename*=UTF-8''relat%C3%B3rio%20de%20%22multas%22.pdf\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "\r\n"
      "eHl6\r\n"
      "--=_b--\r\n";
  ASSERT_GE(message.size(), expected_tail.size());
  EXPECT_EQ(message.substr(message.size() - expected_tail.size()), expected_tail);
}

TEST(ComposeMessage, StampsAreUniqueAndInTheSendersDomain) {
  const MessageStamp a = new_message_stamp("biblioteca@example.com");
  const MessageStamp b = new_message_stamp("biblioteca@example.com");
  EXPECT_NE(a.message_id, b.message_id);
  EXPECT_NE(a.boundary, b.boundary);
  EXPECT_EQ(a.message_id.substr(a.message_id.size() - 13), "@example.com>");
  EXPECT_EQ(new_message_stamp("x@dom(ain)").message_id.substr(0, 1), "<");
  EXPECT_NE(new_message_stamp("x@dom(ain)").message_id.find("@localhost>"), std::string::npos);
}

TEST(ReadAttachment, NameFromThePathAndMissingFiles) {
  test::TempDir dir;
  const std::string path = dir.write("aviso.pdf", std::string("%PDF\0\x01", 6));
  MailAttachment attachment;
  std::string error;
  ASSERT_TRUE(read_attachment(path, attachment, error)) << error;
  EXPECT_EQ(attachment.file_name, "aviso.pdf");
  EXPECT_EQ(attachment.content, std::string("%PDF\0\x01", 6));

  for (const std::string& bad : {dir.path() + "/nao-existe.pdf", dir.path()}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(read_attachment(bad, attachment, error));
    EXPECT_NE(error.find(bad), std::string::npos);
  }
}

}  // namespace
}  // namespace tenvo
