// Addresses and names as the real process sends them to the tests' server, which offers no SMTPUTF8: a
// domain outside ASCII goes as its A-labels, a local part outside ASCII fails its letter before any
// command of the mail, an address list wider than the width the program once read arrives whole, and
// hostile display names read back in real decoders with no encoded word over 75 characters.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "e2e/fault_support.h"
#include "support/encoded_words.h"
#include "support/smtp_server.h"

namespace tenvo::test::faults {
namespace {

bool ascii_only(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// The message (first) with this envelope recipient; null when none.
const SmtpMessage* message_to(const std::vector<SmtpMessage>& messages, const std::string& recipient) {
  for (const SmtpMessage& m : messages) {
    if (!m.rcpt_to.empty() && m.rcpt_to[0] == recipient) return &m;
  }
  return nullptr;
}

class MailAddressesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TENVO_SKIP_WITHOUT_DATABASE();
    db_.emplace();
    smtp_.emplace();
    db_->exec(library_sql(smtp_->port()));
  }

  std::optional<ProgramDatabase> db_;
  std::optional<SmtpServer> smtp_;
};

TEST_F(MailAddressesTest, DomainsGoAsALabelsAndLocalPartsOutsideAsciiFailBeforeAnyCommand) {
  db_->exec(
      "UPDATE EMT011 SET UsbEndElet = 'ana@bibliotéca.br' WHERE UsbCod = '000123';"
      "UPDATE EMT011 SET UsbEndElet = 'josé@exemplo.com.br' WHERE UsbCod = '000200';"
      "UPDATE EMT011 SET UsbEndElet = E'carla@example.org\\u00A0' WHERE UsbCod = '000300'");
  const RunResult result = run_tenvo(run_at(kRunTime));
  ASSERT_EQ(result.exit_status, 0) << result.err;

  const std::vector<SmtpMessage> messages = smtp_->wait_for_messages(2);
  ASSERT_EQ(messages.size(), 2u);
  const SmtpMessage* ana = message_to(messages, "ana@xn--bibliotca-h4a.br");
  ASSERT_NE(ana, nullptr);
  EXPECT_EQ(ana->rcpt_to, std::vector<std::string>{"ana@xn--bibliotca-h4a.br"});
  EXPECT_NE(ana->raw_header("To").find("<ana@xn--bibliotca-h4a.br>"), std::string::npos)
      << ana->raw_header("To");
  EXPECT_TRUE(ascii_only(ana->raw)) << "8-bit bytes for a server without SMTPUTF8";
  EXPECT_NE(message_to(messages, "davi@example.org"), nullptr);

  const std::string day = kStamp;
  EXPECT_EQ(run_log(*db_),
            (std::vector<Entry>{
                {day + "_ANIVER_0830_000001", "E-mail enviado p/ 000400 (Davi Rocha) davi@example.org"},
                {day + "_M-ATRA_0830_000001", item_entry(345, "000123", "ana@bibliotéca.br")},
                {day + "_M-ATRA_0830_000002",
                 "Usuário 000200: Erro e-mail: Parte local fora do ASCII e servidor sem SMTPUTF8: "
                 "josé@exemplo.com.br. Cod: 555"},
                {day + "_M-VENC_0830_000001",
                 "Usuário 000300: Erro e-mail: Endereço de destinatário inválido (contém espaço invisível "
                 "ou largo): carla@example.org\u00A0. Cod: 553"}}));

  // José's letter logged in and said nothing of the mail; Carla's was refused before any connection.
  const std::vector<SmtpSession> sessions = smtp_->wait_for_sessions(3);
  ASSERT_EQ(sessions.size(), 3u);
  size_t without_mail = 0;
  for (const SmtpSession& session : sessions) {
    for (const std::string& command : session.commands) EXPECT_TRUE(ascii_only(command)) << command;
    const std::vector<std::string> recipients = session.recipients();
    if (recipients.empty()) {
      ++without_mail;
      EXPECT_EQ(session.time_of("MAIL"), -1);
      EXPECT_EQ(session.commands.back(), "QUIT");
    }
  }
  EXPECT_EQ(without_mail, 1u);
}

// The address lists of the letters and the greetings are read whole from a column wider than 50: cut
// there, the second address of Ana's list would be maria@yahoo.co, another domain.
TEST_F(MailAddressesTest, AddressListsOfAWiderColumnArriveWhole) {
  const std::string first = "atendimento.leitores.cc@example.org";  // 35 characters
  const std::string list = first + ";maria@yahoo.com.br";
  const std::string davi = "davi.rocha.de.albuquerque.cavalcanti@biblioteca-municipal.example.org";
  db_->exec(
      "ALTER TABLE EMT011 ALTER COLUMN UsbEndElet TYPE char(120);"
      "UPDATE EMT011 SET UsbEndElet = '" +
      list +
      "' WHERE UsbCod = '000123';"
      "UPDATE EMT011 SET UsbEndElet = '" +
      davi + "' WHERE UsbCod = '000400'");
  const RunResult result = run_tenvo(run_at(kRunTime));
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const std::vector<SmtpMessage> messages = smtp_->wait_for_messages(4);
  ASSERT_EQ(messages.size(), 4u);
  const SmtpMessage* ana = message_to(messages, first);
  ASSERT_NE(ana, nullptr);
  EXPECT_EQ(ana->rcpt_to, (std::vector<std::string>{first, "maria@yahoo.com.br"}));
  EXPECT_NE(message_to(messages, davi), nullptr);
  for (const Entry& entry : run_log(*db_)) {
    EXPECT_EQ(entry.value.find("Erro"), std::string::npos) << entry.value;
  }
}

// Greetings to borrowers with hostile names (the name column holds 35 characters). Python's email
// package keeps the blank between two encoded words that RFC 2047 drops, so where a run of a name needs
// more than one it reads a blank doubled: that reading is compared with runs of blanks squeezed.
TEST_F(MailAddressesTest, HostileNamesReadBackInRealDecoders) {
  const struct {
    const char* what;
    std::string name;      // as stored
    std::string expected;  // as the letter should name the borrower
  } cases[] = {
      {"accents", "José da Conceição Araújo", "José da Conceição Araújo"},
      {"quotes and commas", "Ana \"Nina\" O'Brien, Jr.", "Ana \"Nina\" O'Brien, Jr."},
      {"quotes, angle brackets and accents", "\"Zé\" <evil@example.org>, Bcc: x",
       "\"Zé\" <evil@example.org>, Bcc: x"},
      {"Greek", "Αικατερίνη Παπαδοπούλου", "Αικατερίνη Παπαδοπούλου"},
      {"long Greek", "Ἀλέξανδρος Ὀδυσσεύς Παπαδόπουλος", "Ἀλέξανδρος Ὀδυσσεύς Παπαδόπουλος"},
      {"Cyrillic", "Владимир Константинопольский", "Владимир Константинопольский"},
      {"emoji", "Zé 🙂🎉📚 da Silva 👩‍👩‍👧",
       "Zé 🙂🎉📚 da Silva 👩‍👩‍👧"},
      {"CJK and Latin", "李小龍 Bruce Lee", "李小龍 Bruce Lee"},
      {"control characters", "Ana\tMaria\x1b[1m\x7fSilva\u0085Fim", "Ana Maria [1m Silva Fim"},
      {"line break", "Ана\r\nBcc: evil@example.org", "Ана  Bcc: evil@example.org"},
  };
  std::string rows;
  for (size_t k = 0; k < std::size(cases); ++k) {
    rows += std::string(k ? "," : "") + "('H" + std::to_string(k) + "', $n" + std::to_string(k) + "$" +
            cases[k].name + "$n" + std::to_string(k) + "$, 'h" + std::to_string(k) +
            "@example.org', 'S', '1999-03-07')";
  }
  db_->exec("INSERT INTO EMT011 (UsbCod, UsbNom, UsbEndElet, UsbIndAtiv, UsbDatNasc) VALUES " + rows);
  const RunResult result = run_tenvo(run_at(kRunTime));
  ASSERT_EQ(result.exit_status, 0) << result.err;
  const std::vector<SmtpMessage> messages = smtp_->wait_for_messages(4 + std::size(cases));
  for (size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    SCOPED_TRACE(c.what);
    const SmtpMessage* m = message_to(messages, "h" + std::to_string(k) + "@example.org");
    ASSERT_NE(m, nullptr);
    for (const char* header : {"From", "To", "Subject"}) {
      for (const std::string& word : encoded_words_in(m->raw_header(header))) {
        EXPECT_LE(word.size(), 75u) << header << ": " << word;
      }
    }
    const DecodedName name = decoded_display_name(m->raw, "To");
    if (neighbouring_encoded_words(m->raw_header("To"))) {
      EXPECT_EQ(squeezed(name.policy_default), squeezed(c.expected))
          << "policy.default of " << m->raw_header("To");
    } else {
      EXPECT_EQ(name.policy_default, c.expected) << "policy.default of " << m->raw_header("To");
    }
    EXPECT_EQ(name.rfc2047, c.expected) << "RFC 2047 of " << m->raw_header("To");
  }
}

}  // namespace
}  // namespace tenvo::test::faults
