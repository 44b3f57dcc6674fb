// Passing mail failures as the real process meets them: letters greylisted at their first attempt go at
// the next pass and are logged once, as sent; a message whose connection was lost after its end is not
// offered again; a refused log in costs one AUTH for the whole run; a server that takes two recipients
// at once still delivers to four; a letter whose only address the server refused goes on paper.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "e2e/fault_support.h"
#include "support/pdf_text.h"
#include "support/smtp_server.h"

namespace tenvo::test::faults {
namespace {

class MailRetryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TENVO_SKIP_WITHOUT_DATABASE();
    db_.emplace();
    db_->exec(library_sql(0));
  }

  // One run against the server on this port, a try again one second after a passing failure, with
  // further settings-file lines.
  RunResult run_against(int port, const std::string& settings = "") {
    db_->exec("UPDATE GST017 SET CfgValCont = '" + std::to_string(port) + "' WHERE CfgCod = 'PORTA-SMTP'");
    RunOptions options = run_at(kRunTime);
    *options.ini += "SMTP-REPETIR-APOS=1\r\n" + settings;
    return run_tenvo(options);
  }

  std::optional<ProgramDatabase> db_;
};

std::vector<std::string> recipients_of(const std::vector<SmtpMessage>& messages) {
  std::vector<std::string> all;
  for (const SmtpMessage& m : messages) all.insert(all.end(), m.rcpt_to.begin(), m.rcpt_to.end());
  std::sort(all.begin(), all.end());
  return all;
}

TEST_F(MailRetryTest, GreylistedLettersArriveOnceAndAreLoggedAsSent) {
  SmtpServer server({.greylist = true});
  const RunResult result = run_against(server.port());
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(run_log(*db_), sorted(library_sent_entries()));
  EXPECT_EQ(recipients_of(server.wait_for_messages(4)),
            (std::vector<std::string>{"ana@example.org", "bruno@example.org", "carla@example.org",
                                      "davi@example.org"}));
  // A first try and a second one for each.
  EXPECT_EQ(server.wait_for_sessions(8).size(), 8u);
}

TEST_F(MailRetryTest, AMessageTheServerMayHaveIsNotOfferedAgain) {
  SmtpServer server({.drop_at = SmtpStep::message});
  const RunResult result = run_against(server.port());
  EXPECT_EQ(result.exit_status, 3) << result.err;
  for (const std::string& text : expect_library_failures(run_log(*db_), 56)) {
    EXPECT_TRUE(text.ends_with(" (pode ter sido recebida: não reenviada)")) << text;
  }
  EXPECT_EQ(server.wait_for_messages(4).size(), 4u);
  EXPECT_EQ(server.wait_for_sessions(4).size(), 4u);
  EXPECT_EQ(server.sessions().size(), 4u);
}

TEST_F(MailRetryTest, ARefusedLogInCostsOneAuthForTheRun) {
  SmtpServer server({.auth = "biblioteca:a-certa"});
  db_->exec("UPDATE CPT005 SET ParIndAute = 'S', ParCodUsua = 'biblioteca', ParValSenh = 'a-errada'");
  const RunResult result = run_against(server.port(), "SMTP-SESSOES=4\r\n");
  EXPECT_EQ(result.exit_status, 3) << result.err;
  const std::vector<std::string> texts = expect_library_failures(run_log(*db_), 535);
  ASSERT_EQ(texts.size(), 4u);
  // The run's first mail is the one that tried; every other one carries its reason and the note.
  const auto tried = std::find_if(texts.begin(), texts.end(), [](const std::string& text) {
    return !text.ends_with("(não enviado: login recusado)");
  });
  ASSERT_NE(tried, texts.end());
  for (const std::string& text : texts) {
    if (&text != &*tried) {
      EXPECT_EQ(text, *tried + " (não enviado: login recusado)");
    }
  }
  size_t auths = 0;
  for (const SmtpSession& session : server.wait_for_sessions(1)) {
    for (const std::string& command : session.commands) auths += command.rfind("AUTH", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(auths, 1u);
  EXPECT_EQ(server.sessions().size(), 1u);
}

TEST_F(MailRetryTest, FourAddressesReachAServerThatTakesTwoAtOnce) {
  const std::string four = "ana@ex.org;casa@ex.org;trab@ex.org;mae@ex.org";
  db_->exec("UPDATE EMT011 SET UsbEndElet = '" + four + "' WHERE UsbCod = '000123'");
  for (const bool pipelining : {false, true}) {
    SCOPED_TRACE(pipelining ? "pipelining" : "one command at a time");
    db_->exec("DELETE FROM GRT003");
    SmtpServer server({.pipelining = pipelining, .max_rcpt = 2});
    const RunResult result = run_against(server.port());
    EXPECT_EQ(result.exit_status, 0) << result.err;
    std::vector<Entry> expected = library_sent_entries();
    expected[1].value = item_entry(345, "000123", four);
    EXPECT_EQ(run_log(*db_), expected);
    EXPECT_EQ(recipients_of(server.wait_for_messages(5)),
              (std::vector<std::string>{"ana@ex.org", "bruno@example.org", "carla@example.org", "casa@ex.org",
                                        "davi@example.org", "mae@ex.org", "trab@ex.org"}));
    // Ana's letter went in two transactions of one connection.
    EXPECT_EQ(server.wait_for_sessions(4).size(), 4u);
  }
}

TEST_F(MailRetryTest, ALetterWhoseOnlyAddressIsRefusedGoesOnPaper) {
  TempDir folder("tenvo-print-");
  SmtpServer server({.reject_rcpt = {"bruno@example.org"}});
  const RunResult result = run_against(server.port(), "IMPRESSAO=" + folder.path() + "\r\n");
  EXPECT_EQ(result.exit_status, 0) << result.err;
  std::vector<Entry> expected = library_sent_entries();
  ASSERT_EQ(expected[2].key, std::string(kStamp) + "_M-ATRA_0830_000002");
  expected[2].value =
      "Usuário 000200: Erro e-mail: RCPT failed: 550 (550 5.1.1 <bruno@example.org>: Recipient address "
      "rejected). Cod: 550";
  expected.insert(expected.begin() + 3,
                  {std::string(kStamp) + "_M-ATRA_0830_000003", item_entry(346, "000200", "carta impressa")});
  EXPECT_EQ(run_log(*db_), expected);
  const std::vector<PdfPage> pages = pdf_pages(folder.path() + "/" + kStamp + "_0830_M-ATRA.pdf");
  ASSERT_EQ(pages.size(), 1u);
  const auto names_bruno = [](const std::string& line) {
    return line.find("Bruno Lima") != std::string::npos;
  };
  EXPECT_TRUE(std::any_of(pages[0].lines.begin(), pages[0].lines.end(), names_bruno));
  EXPECT_EQ(server.wait_for_messages(3).size(), 3u);
}

}  // namespace
}  // namespace tenvo::test::faults
