// A mail made ready before its server is known: the forms it is built in for a server with and without
// SMTPUTF8, by the addresses it holds.
#include "mail/mail_delivery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/mail_settings.h"
#include "mail/message_builder.h"
#include "support/fake_clock.h"

namespace tenvo {
namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(PrepareMail, BuildsTheFormsEachServerNeeds) {
  const struct {
    const char* what;
    std::string sender;
    std::string to;
    std::string cc;
    std::vector<std::string> ascii;  // the ASCII form's envelope recipients; empty: no such form
    bool utf8;                       // a UTF-8 form is built
    std::string refusal;             // why there is no ASCII form
  } cases[] = {
      {"ASCII only", "biblioteca@example.org", "ana@example.org", "", {"ana@example.org"}, false, ""},
      {"a domain outside ASCII",
       "biblioteca@example.org",
       "ana@bibliotéca.br;beto@example.org",
       "",
       {"ana@xn--bibliotca-h4a.br", "beto@example.org"},
       true,
       ""},
      {"a copy to a domain outside ASCII",
       "biblioteca@example.org",
       "ana@example.org",
       "c@münchen.de",
       {"ana@example.org", "c@xn--mnchen-3ya.de"},
       true,
       ""},
      {"the sender's domain outside ASCII",
       "biblioteca@bibliotéca.br",
       "ana@example.org",
       "",
       {"ana@example.org"},
       true,
       ""},
      {"a local part outside ASCII",
       "biblioteca@example.org",
       "ana@example.org;josé@exemplo.com.br",
       "",
       {},
       true,
       "Parte local fora do ASCII e servidor sem SMTPUTF8: josé@exemplo.com.br"},
  };
  FakeClock clock(datetime_from_parts(2024, 3, 5, 8, 30, 0));
  MessageStamps stamps(clock);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MailMessage mail;
    mail.to_list = c.to;
    mail.to_name = "Ana";
    mail.cc_list = c.cc;
    mail.subject = "Aviso";
    mail.text = "Texto";
    mail.sender_name = "Biblioteca";
    mail.sender_address = c.sender;
    const PreparedMail prepared = prepare_mail(mail, SmtpAccount{}, MailSettings{}, stamps);
    ASSERT_EQ(prepared.refused_code, 0) << prepared.refusal;
    const smtp::Submission& s = prepared.submission;
    EXPECT_EQ(s.ascii_refusal, c.refusal);
    EXPECT_EQ(s.ascii.recipients, c.ascii);
    ASSERT_EQ(s.utf8.has_value(), c.utf8);
    if (!c.ascii.empty()) {
      // Every address of the ASCII form is ASCII, in the envelope and the headers alike.
      for (unsigned char byte : s.ascii.sender + s.ascii.message) EXPECT_LT(byte, 0x80);
      for (const std::string& recipient : c.ascii)
        EXPECT_TRUE(contains(s.ascii.message, "<" + recipient + ">"));
    }
    if (c.utf8) {
      EXPECT_EQ(s.utf8->sender, c.sender);
      EXPECT_TRUE(contains(s.utf8->message, "<" + c.sender + ">"));
      if (!c.ascii.empty()) {
        // One message in two forms: the same stamp, only the addresses differ.
        const std::string id = s.ascii.message.substr(s.ascii.message.find("Message-ID:"), 60);
        EXPECT_TRUE(contains(s.utf8->message, id)) << id;
      }
    }
    EXPECT_EQ(&s.kept_form(), c.ascii.empty() ? &*s.utf8 : &s.ascii);
  }
}

}  // namespace
}  // namespace tenvo
