// What the real process puts on the wire to a mail server, seen by a server that keeps every byte: no
// credentials in clear to a server off the loopback interface unless the settings say so, and no mail
// that outlasts its time waiting for a server that stopped answering.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "e2e/fault_support.h"
#include "support/raw_smtp_sink.h"

namespace tenvo::test::faults {
namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class MailWireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TENVO_SKIP_WITHOUT_DATABASE();
    db_.emplace();
    db_->exec(library_sql(0));
    // Every mail of the library logs in.
    db_->exec("UPDATE CPT005 SET ParIndAute = 'S', ParCodUsua = 'biblioteca', ParValSenh = 'Segredo-77'");
  }

  // One run against the sink, with further settings-file lines; the run log is emptied first.
  RunResult run_against(const RawSmtpSink& sink, const std::string& settings, int timeout_seconds = 120) {
    db_->exec("DELETE FROM GRT003; UPDATE GST017 SET CfgValCont = '" + sink.address() +
              "' WHERE CfgCod = 'NOME-SMTP'; UPDATE GST017 SET CfgValCont = '" + std::to_string(sink.port()) +
              "' WHERE CfgCod = 'PORTA-SMTP'");
    RunOptions options;
    options.fake_time = kRunTime;
    options.workstation = "BALCAO-01";
    options.ini = "INSTITUICAO=Biblioteca Municipal\r\n" + settings;
    options.timeout_seconds = timeout_seconds;
    return run_tenvo(options);
  }

  std::optional<ProgramDatabase> db_;
};

// Only 127.0.0.1 and ::1 count as the loopback interface, so a sink on 127.0.0.2 stands for a server
// elsewhere while the traffic stays on this machine.
TEST_F(MailWireTest, CredentialsGoInClearOnlyOnLoopbackOrWhenTheSettingsSaySo) {
  const std::string outside = "127.0.0.2";
  static const struct {
    const char* what;
    std::string address;
    std::string settings;
    bool logs_in;
  } cases[] = {
      {"default, off loopback", outside, "", false},
      {"TENTAR, off loopback", outside, "SMTP-TLS=TENTAR\r\n", false},
      {"NAO, off loopback", outside, "SMTP-TLS=NAO\r\n", true},
      {"TENTAR, 127.0.0.1", "127.0.0.1", "SMTP-TLS=TENTAR\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawSmtpSink sink({.address = c.address});
    const RunResult result = run_against(sink, c.settings);
    // Not one mail goes when the log in is refused: the run says so with its status.
    EXPECT_EQ(result.exit_status, c.logs_in ? 0 : 3) << result.err;
    const std::vector<std::string> wire = sink.wait_for_closed(4);
    EXPECT_EQ(wire.size(), 4u);
    if (c.logs_in) {
      EXPECT_EQ(run_log(*db_), library_sent_entries());
      for (const std::string& bytes : wire) EXPECT_TRUE(contains(bytes, "AUTH PLAIN")) << bytes;
      continue;
    }
    // Refused after EHLO: neither the log in nor the mail goes, and each mail has its entry.
    for (const std::string& text : expect_library_failures(run_log(*db_), 64)) {
      EXPECT_TRUE(contains(text, "SMTP-TLS")) << text;
    }
    for (const std::string& bytes : wire) {
      EXPECT_TRUE(contains(bytes, "EHLO")) << bytes;
      EXPECT_FALSE(contains(bytes, "AUTH")) << bytes;
      EXPECT_FALSE(contains(bytes, "MAIL FROM")) << bytes;
    }
  }
}

// With the server silent after the data, each mail ends when its time is over: the QUIT after it is
// not given a second period. Four mails of 3 s must end within the test's bound of 20 s, which waiting
// for each QUIT's reply (24 s) would exceed; the bound stops a hang, it measures nothing finer.
TEST_F(MailWireTest, ServerSilentAfterTheDataCostsOneMessageTimePerMail) {
  RawSmtpSink sink({.stall_after_data = true});
  const RunResult result = run_against(sink, "SMTP-TLS=NAO\r\nSMTP-TEMPO=3\r\n", 20);
  EXPECT_EQ(result.exit_status, 3) << result.err;  // not one mail went
  expect_library_failures(run_log(*db_), 28);
  const std::vector<std::string> wire = sink.wait_for_closed(4);
  ASSERT_EQ(wire.size(), 4u);
  for (const std::string& bytes : wire) {
    // The whole message went, and only the QUIT after it.
    const size_t end = bytes.find("\r\n.\r\n");
    ASSERT_NE(end, std::string::npos) << bytes;
    EXPECT_EQ(bytes.substr(end + 5), "QUIT\r\n");
  }
}

}  // namespace
}  // namespace tenvo::test::faults
