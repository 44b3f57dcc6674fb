// Mail faults as the real process meets them: a server that is down, one that never answers, error
// replies at each step of the transaction and TLS that cannot be set up. Each mail that fails costs one
// run-log entry with the error text and code, and the run goes on to its next mail; a run in which not
// one mail went ends with status 3.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "e2e/fault_support.h"
#include "support/smtp_server.h"

namespace tenvo::test::faults {
namespace {

class MailFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TENVO_SKIP_WITHOUT_DATABASE();
    db_.emplace();
    db_->exec(library_sql(0));
  }

  // One run against the server on this port, with further settings-file lines; the run log is emptied
  // first, so each case of a test sees only its own run's entries. One try per mail: the tries again
  // after a passing failure have tests of their own.
  RunResult run_against(int port, const std::string& settings = "") {
    db_->exec("DELETE FROM GRT003; UPDATE GST017 SET CfgValCont = '" + std::to_string(port) +
              "' WHERE CfgCod = 'PORTA-SMTP'");
    RunOptions options;
    options.fake_time = kRunTime;
    options.workstation = "BALCAO-01";
    options.ini = "INSTITUICAO=Biblioteca Municipal\r\nSMTP-REPETIR=0\r\n" + settings;
    options.timeout_seconds = 120;
    return run_tenvo(options);
  }

  std::optional<ProgramDatabase> db_;
};

// Addresses that a reader would split into two recipients, or a server relay to another mailbox: each
// fails its own greeting with 553 and a text naming the address, before any connection; the other
// letters go as usual.
TEST_F(MailFaultsTest, AddressesThatSplitOrRouteFailTheirOwnMailWith553) {
  static const struct {
    const char* code;
    const char* address;
    const char* problem;
  } cases[] = {
      {"H01", "h01@ok.example,evil01@evil.example", "contém vírgula"},
      {"H02", "@ok.example:evil02@evil.example", "rota de origem"},
      {"H03", "evil03%evil.example@ok.example", "roteamento com %"},
      {"H04", "\"evil04@evil.example\"@ok.example", "parte local entre aspas"},
      {"H05", "evil05@evil.example@ok.example", "mais de um @"},
      {"H06", "h06@ok.example:25", "domínio fora da forma local@domínio"},
  };
  SmtpServer smtp;
  std::string borrowers;
  for (const auto& c : cases) {
    borrowers += std::string(borrowers.empty() ? "" : ",") + "('" + c.code + "', 'Hostil', '" + c.address +
                 "', 'S', '1990-03-07')";
  }
  db_->exec("INSERT INTO EMT011 (UsbCod, UsbNom, UsbEndElet, UsbIndAtiv, UsbDatNasc) VALUES " + borrowers);
  const RunResult result = run_against(smtp.port());
  EXPECT_EQ(result.exit_status, 0) << result.err;

  std::vector<Entry> expected = library_sent_entries("0830");
  for (size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    // After Davi's greeting (000400) in code order.
    expected.push_back({std::string(kStamp) + "_ANIVER_0830_00000" + std::to_string(k + 2),
                        std::string("Usuário ") + c.code + " (" + c.address +
                            "). Erro = Endereço de destinatário inválido (" + c.problem + "): " + c.address +
                            ". Cod. 553"});
  }
  EXPECT_EQ(run_log(*db_), sorted(expected));
  EXPECT_EQ(smtp.wait_for_messages(4).size(), 4u);
  EXPECT_EQ(smtp.wait_for_sessions(4).size(), 4u);
  for (const SmtpMessage& m : smtp.messages()) {
    for (const std::string& to : m.rcpt_to) EXPECT_EQ(to.find("evil"), std::string::npos) << to;
  }
}

TEST_F(MailFaultsTest, ServerDownForTheWholeRunCostsOneEntryPerMail) {
  const int port = closed_port();
  const RunResult result = run_against(port);
  EXPECT_EQ(result.exit_status, 3) << result.err;
  EXPECT_NE(
      result.out.find(": atraso 0 enviadas, 2 com erro; vencimento 0 enviadas, 1 com erro; aniversário 0 "
                      "enviadas, 1 com erro; 0 usuários sem e-mail; 0 registros apagados; "),
      std::string::npos)
      << result.out;
  for (const std::string& text : expect_library_failures(run_log(*db_), 7)) {
    EXPECT_NE(text.find(std::to_string(port)), std::string::npos) << text;
  }
}

TEST_F(MailFaultsTest, SilentServerEndsEachMailByTheMessageTime) {
  SmtpServer server({.hang = true});
  const RunResult result = run_against(server.port(), "SMTP-TEMPO=1\r\n");
  EXPECT_EQ(result.exit_status, 3) << result.err;
  for (const std::string& text : expect_library_failures(run_log(*db_), 28)) {
    EXPECT_NE(text.find("imed out"), std::string::npos) << text;
  }
}

TEST_F(MailFaultsTest, ErrorRepliesAtEachStepCostOneEntryEach) {
  static const struct {
    const char* what;
    SmtpStep step;
    int code;
    const char* text;
  } cases[] = {
      {"4xx at MAIL", SmtpStep::mail, 451, "4.3.0 Servidor ocupado"},
      {"5xx at MAIL", SmtpStep::mail, 550, "5.7.1 Remetente recusado"},
      {"4xx at RCPT", SmtpStep::rcpt, 452, "4.2.2 Caixa cheia"},
      {"5xx at RCPT", SmtpStep::rcpt, 553, "5.1.3 Destinatario recusado"},
      {"4xx after DATA", SmtpStep::data, 451, "4.6.0 Tente mais tarde"},
      {"5xx after DATA", SmtpStep::data, 554, "5.6.0 Mensagem recusada"},
  };
  // With PIPELINING the envelope goes in one piece: the replies after a refusal are read and the entry
  // is the same.
  for (const bool pipelining : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (pipelining ? ", pipelining" : ""));
      SmtpServer server(
          {.error_at = c.step, .error_code = c.code, .error_text = c.text, .pipelining = pipelining});
      const RunResult result = run_against(server.port());
      EXPECT_EQ(result.exit_status, 3) << result.err;
      for (const std::string& text : expect_library_failures(run_log(*db_), c.code)) {
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
      }
      EXPECT_TRUE(server.messages().empty());
    }
  }
}

// With PIPELINING and a second address refused after a first one accepted, the server is ready for the
// message after DATA: the connection closes without it, so nobody gets that letter.
TEST_F(MailFaultsTest, RefusedRecipientFailsOnlyItsOwnLetter) {
  static const struct {
    const char* what;
    bool pipelining;
    const char* address;
  } cases[] = {
      {"one command at a time", false, "bruno@example.org"},
      {"pipelining", true, "bruno@example.org"},
      {"pipelining, refused after an accepted one", true, "bruno.casa@example.org;bruno@example.org"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    db_->exec(std::string("UPDATE EMT011 SET UsbEndElet = '") + c.address + "' WHERE UsbCod = '000200'");
    SmtpServer server({.reject_rcpt = {"bruno@example.org"}, .pipelining = c.pipelining});
    const RunResult result = run_against(server.port());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    std::vector<Entry> expected = library_sent_entries();
    ASSERT_EQ(expected[2].key, std::string(kStamp) + "_M-ATRA_0830_000002");
    expected[2].value =
        "Usuário 000200: Erro e-mail: RCPT failed: 550 (550 5.1.1 <bruno@example.org>: Recipient address "
        "rejected). Cod: 550";
    EXPECT_EQ(run_log(*db_), expected);
    EXPECT_EQ(server.wait_for_messages(3).size(), 3u);
    // Each connection ended with QUIT, but the one whose server waited for the message after DATA.
    const bool left_at_data = c.pipelining && std::string(c.address).find(';') != std::string::npos;
    for (const SmtpSession& session : server.sessions()) {
      ASSERT_FALSE(session.commands.empty());
      const bool bruno = std::find(session.commands.begin(), session.commands.end(),
                                   "RCPT TO:<bruno@example.org>") != session.commands.end();
      EXPECT_EQ(session.commands.back(), bruno && left_at_data ? "DATA" : "QUIT");
    }
  }
}

TEST_F(MailFaultsTest, TlsThatCannotBeSetUpCostsOneEntryPerMail) {
  SmtpServer starttls({.tls = SmtpTls::starttls});
  SmtpServer plain;
  const struct {
    const char* what;
    const SmtpServer& server;
    std::string settings;
    int code;
  } cases[] = {
      {"certificate not signed by a trusted CA", starttls, "", 60},
      {"CA file that holds no certificate", starttls, "SMTP-CAFILE=/dev/null\r\n", 77},
      {"TLS required, server without STARTTLS", plain, "SMTP-TLS=EXIGIR\r\n", 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult result = run_against(c.server.port(), c.settings);
    EXPECT_EQ(result.exit_status, 3) << result.err;
    expect_library_failures(run_log(*db_), c.code);
    EXPECT_TRUE(c.server.messages().empty());
  }
}

// A server that takes connections and never answers costs SMTP-DESISTIR time-outs, not one per mail:
// after three the run stops contacting it, and every later letter and greeting still gets its entry.
TEST_F(MailFaultsTest, SilentServerIsGivenUpOnAfterSmtpDesistirTimeOuts) {
  // Sixteen more overdue letters: 18 letters, 1 reminder and 1 greeting, 20 mails in all.
  db_->exec(
      "INSERT INTO EMT011 (UsbCod, UsbNom, UsbEndElet, UsbIndAtiv, UsbDatNasc) SELECT '0005' || "
      "lpad(n::text, 2, "
      "'0'), 'Leitor ' || n, 'leitor' || n || '@example.org', 'S', '1970-01-01' FROM generate_series(1, 16) "
      "n;"
      "INSERT INTO EMT012 (EptNroSequ, UsbCod) SELECT 100 + n, '0005' || lpad(n::text, 2, '0') "
      "  FROM generate_series(1, 16) n;"
      "INSERT INTO ABT019 (EptNroSequ, EpiNroTomb, DocNro, UndCod, EpiIndDevo, EpiDatDevP, EpiTipPraz) "
      "  SELECT 100 + n, 500 + n, 11, 1, 'N', '2024-03-01 10:00:00', 'D' FROM generate_series(1, 16) n");
  SmtpServer server({.hang = true});
  const RunResult result = run_against(server.port(), "SMTP-TEMPO=2\r\nSMTP-DESISTIR=3\r\n");
  EXPECT_EQ(result.exit_status, 3) << result.err;
  EXPECT_NE(
      result.out.find(": atraso 0 enviadas, 18 com erro; vencimento 0 enviadas, 1 com erro; aniversário 0 "
                      "enviadas, 1 com erro; "),
      std::string::npos)
      << result.out;

  const std::vector<Entry> entries = run_log(*db_);
  ASSERT_EQ(entries.size(), 20u);
  const std::string note = " (não enviado: servidor de e-mail indisponível)";
  int noted = 0;
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.key + " " + e.value);
    EXPECT_NE(e.value.find("imed out"), std::string::npos);
    const bool letter = e.key.find("_ANIVER_") == std::string::npos;
    EXPECT_TRUE(e.value.ends_with(letter ? ". Cod: 28" : ". Cod. 28"));
    if (e.value.find(note) != std::string::npos) ++noted;
  }
  EXPECT_EQ(noted, 17);
  // The first three letters are the ones that went to the server.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(entries[1 + k].key, std::string(kStamp) + "_M-ATRA_0830_00000" + std::to_string(k + 1));
    EXPECT_EQ(entries[1 + k].value.find(note), std::string::npos) << entries[1 + k].value;
  }
  // The later ones carry the text of the last time-out.
  const std::string third = entries[3].value;
  const size_t from = third.find(": Erro e-mail: ") + 15;
  const std::string last_text = third.substr(from, third.size() - from - std::string(". Cod: 28").size());
  EXPECT_EQ(entries.back().value, "Usuário 000300: Erro e-mail: " + last_text + note + ". Cod: 28");
  EXPECT_EQ(server.wait_for_sessions(3).size(), 3u);
}

}  // namespace
}  // namespace tenvo::test::faults
