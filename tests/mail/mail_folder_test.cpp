// The mail folder of a dry run: the run's mail writes each message there instead of sending it, with
// the bytes the server would have received, named in order by kind and borrower, and its envelope, once
// everything written before it is committed.
#include "mail/mail_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/outgoing_mail.h"
#include "support/fake_clock.h"
#include "support/fake_commit_gate.h"
#include "support/process.h"
#include "support/smtp_server.h"

namespace tenvo {
namespace {

struct Sent {
  int code = -1;
  std::string text;
};

class MailFolderTest : public ::testing::Test {
 protected:
  // Sends one mail through the run's mail `run`: the dry run's or the live one.
  Sent send(MailRun& run, const std::string& kind, const std::string& borrower, const std::string& to_list,
            int port, const std::vector<std::string>& attachments) {
    SmtpAccount account;
    account.server = "127.0.0.1";
    account.port = port;
    OutgoingMail mail(run, account);
    Sent sent;
    mail.label_next(kind, borrower);
    gate_.write();
    mail.send(
        {to_list, "Luís Araújo", "", "Felicitações pelo aniversário", "Parabéns!\r\n.linha com ponto\r\n",
         attachments, "Biblioteca Municipal - Biblioteca", "biblioteca@example.org"},
        [&](const MailResult& result) {
          sent = {result.code, result.error_text};
        });
    mail.finish();
    return sent;
  }

  test::TempDir folder_{"tenvo-mail-folder-"};
  test::TempDir files_{"tenvo-mail-files-"};
  FakeClock clock_{datetime_from_parts(2024, 3, 5, 8, 30, 0)};
  EventLoop loop_;
  test::FakeCommitGate gate_;
  MailRun dry_run_{MailSettings{}, clock_, loop_, gate_, folder_.path()};
  MailRun live_run_{MailSettings{}, clock_, loop_, gate_};
};

TEST_F(MailFolderTest, EachMailIsAFileWithTheBytesTheServerReceives) {
  const std::vector<std::string> attachments{
      files_.write("carta.pdf", std::string("%PDF-1.4\0\xff\r\n.", 13))};
  const std::vector<std::string> no_attachments;

  EXPECT_EQ(
      send(dry_run_, "M-ATRA", "000123        ", "luis@example.net; ana@example.org", 0, attachments).code,
      0);
  // What was written before a mail is committed before its file is.
  EXPECT_EQ(gate_.committed(), 1);
  EXPECT_EQ(send(dry_run_, "ANIVER", "../P 0417", "luis@example.net", 0, no_attachments).code, 0);
  // Refused before it would have gone: no file, and the next one keeps the numbering.
  EXPECT_EQ(send(dry_run_, "M-VENC", "000300", "sem arroba", 0, no_attachments).code, 553);
  EXPECT_EQ(send(dry_run_, "M-VENC", "000400", "davi@example.org", 0, no_attachments).code, 0);

  EXPECT_EQ(test::folder_entries(folder_.path()),
            (std::vector<std::string>{"000001-M-ATRA-000123.eml", "000002-ANIVER-.._P_0417.eml",
                                      "000003-M-VENC-000400.eml", "envelope.tsv"}));
  EXPECT_EQ(test::file_content(folder_.path() + "/envelope.tsv"),
            "000001-M-ATRA-000123.eml\tbiblioteca@example.org\tluis@example.net ana@example.org\n"
            "000002-ANIVER-.._P_0417.eml\tbiblioteca@example.org\tluis@example.net\n"
            "000003-M-VENC-000400.eml\tbiblioteca@example.org\tdavi@example.org\n");

  // The same two mails through a real server: what it stored is what the folder holds.
  test::SmtpServer server;
  ASSERT_EQ(
      send(live_run_, "M-ATRA", "000123", "luis@example.net; ana@example.org", server.port(), attachments)
          .code,
      0);
  ASSERT_EQ(send(live_run_, "ANIVER", "x", "luis@example.net", server.port(), no_attachments).code, 0);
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
