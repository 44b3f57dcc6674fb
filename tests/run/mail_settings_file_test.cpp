// The run's mail settings as the settings file gives them: each key's values, its default when blank or
// unreadable, and the bounds the run holds them to.
#include "run/mail_settings_file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/process.h"

namespace tenvo {
namespace {

// Each row's text is written as QUORBELA.INI in a temporary working directory, read back through
// read_mail_settings and compared field by field. An empty file is read first, because rows with
// -1 expect whatever session count that reading gave.
TEST(MailSettingsFileTest, EachKeyAndItsDefault) {
  static const struct {
    const char* ini;
    // An unknown word such as "talvez" gives the same result as an empty file, and "NAO" counts as
    // "não".
    smtp::Tls tls;
    const char* ca_file;
    // Zero falls back to 120, while 999999 is cut to 86400, one day in seconds.
    int message_seconds;
    // Here 0 is a value of its own and is kept; the unreadable "x" gives 5.
    int give_up_after;
    // Out-of-range numbers go to the nearest bound, not to the default: 0 becomes 1 and 500
    // becomes 64.
    int sessions;  // -1: the build's default
    int per_minute;
  } cases[] = {
      {"", smtp::Tls::WhenOffered, "", 120, 5, -1, 0},
      {"SMTP-TLS=NAO\r\n", smtp::Tls::Never, "", 120, 5, -1, 0},
      {"SMTP-TLS=não\r\n", smtp::Tls::Never, "", 120, 5, -1, 0},
      {"SMTP-TLS=exigir\r\n", smtp::Tls::Required, "", 120, 5, -1, 0},
      {"SMTP-TLS=talvez\r\n", smtp::Tls::WhenOffered, "", 120, 5, -1, 0},
      {"SMTP-CAFILE= /etc/ca.pem \r\n", smtp::Tls::WhenOffered, "/etc/ca.pem", 120, 5, -1, 0},
      {"SMTP-TEMPO=30\r\n", smtp::Tls::WhenOffered, "", 30, 5, -1, 0},
      {"SMTP-TEMPO=0\r\n", smtp::Tls::WhenOffered, "", 120, 5, -1, 0},
      {"SMTP-TEMPO=999999\r\n", smtp::Tls::WhenOffered, "", 86400, 5, -1, 0},
      {"SMTP-DESISTIR=0\r\n", smtp::Tls::WhenOffered, "", 120, 0, -1, 0},
      {"SMTP-DESISTIR=x\r\n", smtp::Tls::WhenOffered, "", 120, 5, -1, 0},
      {"SMTP-SESSOES=1\r\n", smtp::Tls::WhenOffered, "", 120, 5, 1, 0},
      {"SMTP-SESSOES=0\r\n", smtp::Tls::WhenOffered, "", 120, 5, 1, 0},
      {"SMTP-SESSOES=500\r\n", smtp::Tls::WhenOffered, "", 120, 5, 64, 0},
      {"SMTP-POR-MINUTO=30\r\n", smtp::Tls::WhenOffered, "", 120, 5, -1, 30},
      {"SMTP-POR-MINUTO= \r\n", smtp::Tls::WhenOffered, "", 120, 5, -1, 0},
  };
  test::TempDir dir;
  // Declared after dir, so it is destroyed first, while dir still exists.
  test::WorkingDirectory cwd(dir.path());
  const int build_sessions = [&] {
    dir.write("QUORBELA.INI", "");
    return read_mail_settings().sessions;
  }();
  EXPECT_GE(build_sessions, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    dir.write("QUORBELA.INI", c.ini);
    const MailSettings got = read_mail_settings();
    EXPECT_EQ(got.tls, c.tls);
    EXPECT_EQ(got.ca_file, c.ca_file);
    EXPECT_EQ(got.message_seconds, c.message_seconds);
    EXPECT_EQ(got.give_up_after, c.give_up_after);
    EXPECT_EQ(got.sessions, c.sessions < 0 ? build_sessions : c.sessions);
    EXPECT_EQ(got.per_minute, c.per_minute);
  }
}

}  // namespace
}  // namespace tenvo
