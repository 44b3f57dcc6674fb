// Message building without a server: the body and attachment encodings, the date, and the layout of a
// whole message.
#include "mail/message_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_clock.h"
#include "support/process.h"

namespace tenvo {
namespace {

// Pins the exact bytes of a mail, from the encodings of its parts up to a whole message. The
// encoders and the date are tried alone first; then compose_message gets sample_content and the
// fixed kStamp, so that date, ID and boundary are known and the result can be compared as text.
// The changing stamps of MessageStamps and the reading of attachments from disk have tests of
// their own.
TEST(BodyEncoding, QuotedPrintable) {
  // A blank or TAB that ends a line is encoded, since mail systems may strip it, and so is a dot
  // that starts one, since a lone dot ends the text in SMTP. Encoded lines hold at most 76
  // characters with the closing "=", so 80 a's split into 75 and 5.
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
  // In the last two rows the break decides: after 74 a's there is no room for =C3, so ç moves to
  // the next line whole, and the dot after 75 a's is encoded because the break puts it first on
  // its line.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(quoted_printable(c.text), c.expected);
  }
  // A lone LF, a lone CR and a CR LF each count as one line end, so "\n\n" keeps its empty line.
  EXPECT_EQ(crlf_text("a\nb\rc\r\nd\n\n"), "a\r\nb\r\nc\r\nd\r\n\r\n");
}

TEST(BodyEncoding, Base64Lines) {
  std::string full_line;  // 57 bytes make exactly one line of 76 characters
  // YWFh is "aaa", and 19 groups of 3 bytes are the 57 bytes.
  for (int k = 0; k < 19; ++k) full_line += "YWFh";
  // Every line ends in CR LF, a short last one too, while empty input gives no line at all. The
  // row with 00 FF FE covers a NUL inside the data and the digits "/" and "+".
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
  // The second argument is the offset from UTC in minutes: -180 is written -0300 and 330 is +0530.
  // It only labels the time, which is printed as given and not shifted.
  EXPECT_EQ(mail_date(datetime_from_parts(2024, 3, 5, 8, 30, 0), -180), "Tue, 05 Mar 2024 08:30:00 -0300");
  EXPECT_EQ(mail_date(datetime_from_parts(2023, 12, 31, 23, 59, 59), 330), "Sun, 31 Dec 2023 23:59:59 +0530");
  EXPECT_EQ(mail_date(datetime_from_parts(2024, 2, 29, 0, 0, 1), 0), "Thu, 29 Feb 2024 00:00:01 +0000");
}

// The body has no line break at its end, so the expected messages show that composing adds one.
MailContent sample_content() {
  MailContent content;
  content.sender = {"Biblioteca Central", "biblioteca@example.com"};
  content.to = {{"Ana", "ana@example.com"}, {"Ana", "ana2@example.com"}};
  content.subject = "Aviso";
  content.body = "Linha 1\r\nLinha ç";
  return content;
}

// "=_" cannot occur in quoted-printable text, where "=" comes before a hex digit or a line end, so
// this boundary cannot be mistaken for body text.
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
  // The CR LF on both sides makes this match a whole header line, not a part of one.
  EXPECT_NE(message.find("\r\nCc: \"c@example.com\" <c@example.com>\r\n"), std::string::npos);
  // An ASCII file name goes in plain quotes. One with accents goes in the starred form with
  // percent-encoded UTF-8, where ó is %C3%B3 and a quote is %22. The last boundary line ends in
  // two more dashes, which closes the message.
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
  // With a shorter message the subtraction below would wrap around and substr would throw.
  ASSERT_GE(message.size(), expected_tail.size());
  EXPECT_EQ(message.substr(message.size() - expected_tail.size()), expected_tail);
}

TEST(ComposeMessage, StampsAreUniqueAndInTheSendersDomain) {
  const FakeClock clock(datetime_from_parts(2024, 3, 5, 8, 30, 7));
  // The test does not advance the clock between stamps, so the time alone cannot tell them apart.
  MessageStamps stamps(clock);
  const MessageStamp a = stamps.next("biblioteca@example.com");
  const MessageStamp b = stamps.next("biblioteca@example.com");
  EXPECT_NE(a.message_id, b.message_id);
  EXPECT_NE(a.boundary, b.boundary);
  // The 13 characters are "@example.com>", the domain of the sender address.
  EXPECT_EQ(a.message_id.substr(a.message_id.size() - 13), "@example.com>");
  // The clock's moment names the message and dates it.
  EXPECT_EQ(a.message_id.substr(0, 16), "<20240305083007.");
  // Stops before the UTC offset, which is not compared.
  EXPECT_EQ(a.date.substr(0, 25), "Tue, 05 Mar 2024 08:30:07");
  // Two runs' stamps differ too.
  MessageStamps other_run(clock);
  EXPECT_NE(other_run.next("biblioteca@example.com").message_id, a.message_id);
  EXPECT_EQ(stamps.next("x@dom(ain)").message_id.substr(0, 1), "<");
  // Parentheses cannot stand in the domain of a message ID, so localhost takes its place.
  EXPECT_NE(stamps.next("x@dom(ain)").message_id.find("@localhost>"), std::string::npos);
}

TEST(ReadAttachment, NameFromThePathAndMissingFiles) {
  test::TempDir dir;
  // The length is given because the content holds a NUL, where a plain C string would end: 4
  // letters and 2 bytes make 6.
  const std::string path = dir.write("aviso.pdf", std::string("%PDF\0\x01", 6));
  MailAttachment attachment;
  std::string error;
  ASSERT_TRUE(read_attachment(path, attachment, error)) << error;
  EXPECT_EQ(attachment.file_name, "aviso.pdf");
  EXPECT_EQ(attachment.content, std::string("%PDF\0\x01", 6));

  // The second path exists but is a folder, which must fail like a missing file, with the path
  // named in the error.
  for (const std::string& bad : {dir.path() + "/nao-existe.pdf", dir.path()}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(read_attachment(bad, attachment, error));
    EXPECT_NE(error.find(bad), std::string::npos);
  }
}

}  // namespace
}  // namespace tenvo
