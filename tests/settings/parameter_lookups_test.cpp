/*
 * Checks how run parameters are read from the database: a version text split into two numbers,
 * single settings from GST017, and the mail account and form type from CPT005. The mail account
 * joins both tables, with flag, user and password from the parameter row and server and port from
 * the settings. Text is trimmed before most comparisons because it may come back filled with
 * blanks. The tests insert their own rows, and the last one needs both tables without the rows it
 * looks for.
 */
#include "settings/parameter_lookups.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "support/db_test.h"
#include "support/fake_console.h"

namespace tenvo {
namespace {

TEST(VersionSplit, NumberBeforeAndAfterThePoint) {
  // Characters other than digits are dropped on each side of the first point, so "16.2.5" gives 16
  // and 25. Without a point both numbers are 0, even for "16".
  static const struct {
    const char* text;
    int version;
    int implementation;
  } cases[] = {
      {"16.3", 16, 3}, {"16", 0, 0},   {"16.", 16, 0},      {".5", 0, 5},    {"16.2.5", 16, 25},
      {"v16.3", 16, 3}, {"  16.3", 16, 3}, {"", 0, 0}, {"15.9", 15, 9}, {"abc", 0, 0},
  };
  for (const auto& c : cases) {
    int version = -1;
    int implementation = -1;
    split_version(c.text, version, implementation);
    EXPECT_EQ(version, c.version) << c.text;
    EXPECT_EQ(implementation, c.implementation) << c.text;
  }
}

class ParameterLookupsTest : public test::DbTest {};

TEST_F(ParameterLookupsTest, SettingIsNinetyBlanksWhenMissing) {
  db().exec("INSERT INTO GST017 VALUES ('ID-VERSAO', '16.3')");
  std::string value;
  // The trailing blank in the key must not keep the row from being found.
  read_database_setting(database(), "ID-VERSAO ", value);
  EXPECT_EQ(trim(value), "16.3");
  EXPECT_EQ(char_length(value), 90u);
  // The variable still holds 16.3 here, so a missing key has to overwrite it.
  read_database_setting(database(), "WEB-ENDAPP", value);
  EXPECT_EQ(value, std::string(90, ' '));
}

TEST_F(ParameterLookupsTest, SmtpParametersFromTheParameterRowAndSettings) {
  // Leading blanks are accepted, while words, an empty text and a number too large for an int all
  // give port 0.
  static const struct {
    const char* port_setting;
    int port;
  } ports[] = {{"587", 587}, {"   25", 25}, {"porta", 0}, {"", 0}, {"99999999999", 0}};
  db().exec(
      "INSERT INTO CPT005 (ParCod, ParCodUsua, ParValSenh, ParIndAute, ParTipForm) "
      "VALUES (1, 'biblioteca@example.org', 's3nha', 'S', 'M');"
      "INSERT INTO GST017 VALUES ('NOME-SMTP', 'smtp.example.org')");
  for (const auto& c : ports) {
    // Deleting first keeps a single row for the key, so each pass reads its own port.
    db().exec("DELETE FROM GST017 WHERE CfgCod = 'PORTA-SMTP'; INSERT INTO GST017 VALUES ('PORTA-SMTP', '" +
              std::string(c.port_setting) + "')");
    const SmtpAccount account = read_smtp_account(database());
    EXPECT_EQ(account.port, c.port) << c.port_setting;
    EXPECT_TRUE(account.authenticate);
    EXPECT_EQ(trim(account.user), "biblioteca@example.org");
    EXPECT_EQ(trim(account.password), "s3nha");
    EXPECT_EQ(trim(account.server), "smtp.example.org");
  }
  std::string form = " ";
  read_form_type(database(), form);
  EXPECT_EQ(form, "M");
}

// Only "N" turns authentication off: the mail sender logs in for any other flag.
TEST_F(ParameterLookupsTest, AuthenticationFlagOfTheParameterRow) {
  static const struct {
    const char* flag;
    bool authenticate;
  } cases[] = {{"N", false}, {"S", true}, {"n", true}, {" ", true}};
  for (const auto& c : cases) {
    db().exec("DELETE FROM CPT005; INSERT INTO CPT005 (ParCod, ParIndAute) VALUES (1, '" +
              std::string(c.flag) + "')");
    EXPECT_EQ(read_smtp_account(database()).authenticate, c.authenticate) << "'" << c.flag << "'";
  }
}

TEST_F(ParameterLookupsTest, WithoutParameterRowMailGoesWithoutAuthentication) {
  const SmtpAccount account = read_smtp_account(database());
  // A missing row differs from a row with a blank flag, which turns authentication on.
  EXPECT_FALSE(account.authenticate);
  EXPECT_TRUE(is_blank(account.user));
  EXPECT_TRUE(is_blank(account.password));
  EXPECT_TRUE(is_blank(account.server));
  EXPECT_EQ(account.port, 0);
  std::string form = "X";
  read_form_type(database(), form);
  EXPECT_EQ(form, "X");  // left as passed
}

}  // namespace
}  // namespace tenvo
