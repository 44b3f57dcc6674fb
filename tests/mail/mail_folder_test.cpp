// The mail folder of a dry run: the mail sender writes each message there instead of sending it, with
// the bytes the server would have received, named in order by kind and borrower, and its envelope.
#include "mail/mail_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/mail_sender.h"
#include "support/process.h"
#include "support/smtp_server.h"

namespace tenvo {
namespace {

struct Sent {
  int code = -1;
  std::string text;
};

Sent send(const std::string& to_list, int port, const std::vector<std::string>& attachments) {
  SmtpAccount account;
  account.server = "127.0.0.1";
  account.port = port;
  const MailResult result = send_mail(
      {to_list, "Luís Araújo", "", "Felicitações pelo aniversário", "Parabéns!\r\n.linha com ponto\r\n",
       attachments, "Biblioteca Municipal - Biblioteca", "biblioteca@example.org"},
      account, /*diagnostic=*/false, {});
  return {result.code, result.error_text};
}

class MailFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { set_mail_folder(folder_.path()); }
  void TearDown() override { set_mail_folder(""); }
  test::TempDir folder_{"tenvo-mail-folder-"};
  test::TempDir files_{"tenvo-mail-files-"};
};

TEST_F(MailFolderTest, EachMailIsAFileWithTheBytesTheServerReceives) {
  const std::vector<std::string> attachments{
      files_.write("carta.pdf", std::string("%PDF-1.4\0\xff\r\n.", 13))};
  const std::vector<std::string> no_attachments;

  label_next_mail("M-ATRA", "000123        ");
  EXPECT_EQ(send("luis@example.net; ana@example.org", 0, attachments).code, 0);
  label_next_mail("ANIVER", "../P 0417");
  EXPECT_EQ(send("luis@example.net", 0, no_attachments).code, 0);
  // Refused before it would have gone: no file, and the next one keeps the numbering.
  label_next_mail("M-VENC", "000300");
  EXPECT_EQ(send("sem arroba", 0, no_attachments).code, 553);
  label_next_mail("M-VENC", "000400");
  EXPECT_EQ(send("davi@example.org", 0, no_attachments).code, 0);

  EXPECT_EQ(test::folder_entries(folder_.path()),
            (std::vector<std::string>{"000001-M-ATRA-000123.eml", "000002-ANIVER-.._P_0417.eml",
                                      "000003-M-VENC-000400.eml", "envelope.tsv"}));
  EXPECT_EQ(test::file_content(folder_.path() + "/envelope.tsv"),
            "000001-M-ATRA-000123.eml\tbiblioteca@example.org\tluis@example.net ana@example.org\n"
            "000002-ANIVER-.._P_0417.eml\tbiblioteca@example.org\tluis@example.net\n"
            "000003-M-VENC-000400.eml\tbiblioteca@example.org\tdavi@example.org\n");

  // The same two mails through a real server: what it stored is what the folder holds.
  set_mail_folder("");
  test::SmtpServer server;
  ASSERT_EQ(send("luis@example.net; ana@example.org", server.port(), attachments).code, 0);
  ASSERT_EQ(send("luis@example.net", server.port(), no_attachments).code, 0);
  const auto received = server.wait_for_messages(2);
  ASSERT_EQ(received.size(), 2u);
  const std::string with_attachment = test::file_content(folder_.path() + "/000001-M-ATRA-000123.eml");
  const std::string greeting = test::file_content(folder_.path() + "/000002-ANIVER-.._P_0417.eml");
  EXPECT_NE(with_attachment.find("multipart/mixed"), std::string::npos);
  EXPECT_EQ(test::without_message_stamp(with_attachment), test::without_message_stamp(received[0].raw));
  EXPECT_EQ(test::without_message_stamp(greeting), test::without_message_stamp(received[1].raw));
  EXPECT_NE(test::without_message_stamp(greeting), greeting);  // the stamp was there to blank out
}

}  // namespace
}  // namespace tenvo
