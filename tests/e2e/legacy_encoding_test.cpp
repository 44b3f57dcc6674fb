// Databases of old installations as the real process meets them: SQL_ASCII, where the server keeps bytes
// as they were written and legacy rows hold Windows-1252, and LATIN1 and WIN1252, which the server
// converts. Every letter goes, with the names as they were meant, and every entry is stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/accent_folding.h"
#include "common/text.h"
#include "e2e/fault_support.h"
#include "support/collated_database.h"
#include "support/smtp_server.h"

namespace tenvo::test::faults {
namespace {

// A UTF-8 text as Windows-1252 bytes (Latin-1 letters and the dashes and quotes of 0x80-0x9F), the way
// a legacy program wrote it into an SQL_ASCII database.
std::string windows1252(const std::string& utf8) {
  static const struct {
    const char* utf8;
    char byte;
  } specials[] = {{"€", '\x80'}, {"–", '\x96'}, {"—", '\x97'}, {"‘", '\x91'}, {"’", '\x92'}};
  std::string bytes;
  for (size_t pos = 0; pos < utf8.size();) {
    const size_t length = char_bytes(utf8, pos);
    const std::string character = utf8.substr(pos, length);
    pos += length;
    const unsigned char lead = static_cast<unsigned char>(character[0]);
    if (length == 1) {
      bytes += character;
    } else if (length == 2 && (lead == 0xC2 || lead == 0xC3)) {
      bytes.push_back(static_cast<char>(((lead & 0x03) << 6) | (character[1] & 0x3F)));
    } else {
      bool found = false;
      for (const auto& special : specials) {
        if (character == special.utf8) {
          bytes.push_back(special.byte);
          found = true;
        }
      }
      if (!found) ADD_FAILURE() << "no Windows-1252 byte for " << character;
    }
  }
  return bytes;
}

struct Legacy {
  const char* encoding;
  bool stores_bytes;  // SQL_ASCII: the test writes Windows-1252 bytes itself
};

// The names, titles and templates of the fault library with accents, and a fifth borrower greeted
// today whose address holds blanks: refused, with a failure entry of fewer than 200 characters but more
// than 200 bytes.
const char kBadAddress[] = "joão conceição ção ção ção ção ção ção ção";

std::string accented_rows(const std::string& title) {
  return "UPDATE EMT011 SET UsbNom = 'Ana Conceição' WHERE UsbCod = '000123';"
         "UPDATE EMT011 SET UsbNom = 'Bruno Araújo' WHERE UsbCod = '000200';"
         "UPDATE EMT011 SET UsbNom = 'Carla Ivânia' WHERE UsbCod = '000300';"
         "UPDATE EMT011 SET UsbNom = 'Davi Mendonça' WHERE UsbCod = '000400';"
         "INSERT INTO EMT011 (UsbCod, UsbNom, UsbEndElet, UsbIndAtiv, UsbDatNasc) VALUES"
         "  ('000500', 'Élida Gonçalves', '" +
         std::string(kBadAddress) +
         "', 'S', '1970-03-07');"
         "UPDATE T0008 SET DocDesL1Ti = '" +
         title +
         "' WHERE DocNro = 11;"
         "UPDATE ABT0311 SET CadDescric = 'Prezado(a) usuário(a), não esqueça:' WHERE CarNro = 5;"
         "UPDATE ABT0311 SET CadDescric = 'Feliz aniversário, leitor(a)!' WHERE CarNro = 7;";
}

TEST(LegacyEncodingTest, EveryLetterGoesWithReadableNamesAndEveryEntryIsStored) {
  TENVO_SKIP_WITHOUT_DATABASE();
  static const Legacy cases[] = {{"SQL_ASCII", true}, {"LATIN1", false}, {"WIN1252", false}};
  for (const Legacy& c : cases) {
    SCOPED_TRACE(c.encoding);
    EncodedDatabase db(c.encoding, "lumbra_prd");
    SmtpServer smtp;
    // LATIN1 has no dashes: the title holds one only where the database can keep it.
    const std::string title =
        std::string(c.encoding) == "LATIN1" ? "Memórias Póstumas" : "Memórias — Póstumas";
    if (c.stores_bytes) {
      db.exec(library_sql(smtp.port()) + windows1252(accented_rows(title)));
    } else {
      db.exec("SET client_encoding = 'UTF8'");
      db.exec(library_sql(smtp.port()) + accented_rows(title));
    }
    RunOptions options;
    options.fake_time = kRunTime;
    options.workstation = "BALCAO-01";
    options.ini = "INSTITUICAO=Biblioteca Municipal\r\n";
    options.timeout_seconds = 120;
    const RunResult result = run_tenvo(options);
    EXPECT_EQ(result.exit_status, 0) << result.err;

    const std::vector<SmtpMessage> messages = smtp.wait_for_messages(4);
    ASSERT_EQ(messages.size(), 4u);
    std::vector<std::string> names;
    for (const SmtpMessage& m : messages) names.push_back(display_name(m.header("To")));
    std::sort(names.begin(), names.end());
    // Letters fold the accents of what they take from the database; the greeting keeps them.
    EXPECT_EQ(names,
              (std::vector<std::string>{"Ana Conceicao", "Bruno Araujo", "Carla Ivania", "Davi Mendonça"}));
    for (const SmtpMessage& m : messages) {
      const std::vector<std::string> lines = letter_lines(m.body);
      if (m.rcpt_to == std::vector<std::string>{"ana@example.org"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), "PARA Ana Conceicao"), lines.end()) << m.body;
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Prezado(a) usuario(a), nao esqueca:"), lines.end())
            << m.body;
        const std::string title_line = "* Tombo: 345. Titulo: " + fold_accents(title);
        EXPECT_NE(std::find(lines.begin(), lines.end(), title_line), lines.end()) << m.body;
      }
      if (m.rcpt_to == std::vector<std::string>{"davi@example.org"}) {
        EXPECT_EQ(trim_right(m.body.substr(0, m.body.find("\r\n"))), "Feliz aniversário, leitor(a)!")
            << m.body;
      }
    }

    // Every entry is there: the four of the letters, and the refused greeting's, as far as the column
    // holds it (200 bytes where the server counts bytes).
    std::vector<Entry> entries = run_log(db);
    ASSERT_EQ(entries.size(), 5u);
    std::vector<Entry> sent = library_sent_entries();
    sent[0].value = "E-mail enviado p/ 000400 (Davi Mendonça) davi@example.org";
    const Entry refused = entries[1];
    entries.erase(entries.begin() + 1);
    EXPECT_EQ(entries, sent);
    EXPECT_EQ(refused.key, std::string(kStamp) + "_ANIVER_0830_000002");
    const std::string start = "Usuário 000500 (" + std::string(kBadAddress) + "). Erro = ";
    EXPECT_EQ(refused.value.rfind(start, 0), 0u) << refused.value;
    EXPECT_TRUE(valid_utf8(refused.value)) << refused.value;
    // Whole, or cut where the column ends: within its last character (and a blank the read trims).
    const std::string end = ". Cod. 553";
    const bool whole = refused.value.size() >= end.size() &&
                       refused.value.compare(refused.value.size() - end.size(), end.size(), end) == 0;
    if (c.stores_bytes) {
      EXPECT_TRUE(whole || refused.value.size() >= 196u) << refused.value;
      EXPECT_LE(refused.value.size(), 200u) << refused.value;
    } else {
      EXPECT_TRUE(whole) << refused.value;
    }
  }
}

}  // namespace
}  // namespace tenvo::test::faults
