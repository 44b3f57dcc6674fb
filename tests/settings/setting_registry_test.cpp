// The settings registry: each key read from a settings file as the run has always taken it (odd values
// fall back to the default or into the range), the declared valid values that a check refuses beyond,
// and the documentation's table and the example file held against the declarations.
#include "settings/setting_registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "common/text.h"
#include "support/process.h"
#include "support/settings_table.h"

namespace tenvo {
namespace {

class SettingRegistryTest : public ::testing::Test {
 protected:
  // The settings a run reads from this file (nullopt: no file).
  void read(const std::optional<std::string>& file, Settings& settings) {
    // The file must be in place before read_settings runs, as it is looked up by name in the
    // working directory. Locals end in reverse order, so the directory change ends before the
    // temporary folder does.
    test::TempDir dir("tenvo-registry-");
    test::WorkingDirectory inside(dir.path());
    if (file) dir.write("QUORBELA.INI", *file);
    read_settings(settings);
  }
};

// Repeats a whole string, since a letter such as "ç" is two bytes and the fill constructor of
// std::string takes a single char.
std::string repeat(const std::string& text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

TEST_F(SettingRegistryTest, ReadsEachKeyAsTheRunAlwaysHas) {
  using Check = std::function<void(const Settings&)>;
  // Each of these helpers builds a check that runs later, in the loop below. The expected value is
  // captured by copy because the helper's parameter no longer exists by then.
  const auto tls = [](MailSecurity expected) -> Check {
    return [expected](const Settings& s) { EXPECT_EQ(s.smtp_security, expected); };
  };
  // The pointer to member lets one helper serve all five whole-number settings.
  const auto number = [](int Settings::*field, int expected) -> Check {
    return [field, expected](const Settings& s) { EXPECT_EQ(s.*field, expected); };
  };
  const auto institution = [](const std::string& expected) -> Check {
    return [expected](const Settings& s) { EXPECT_EQ(s.institution, expected); };
  };
  const auto own_login = [](bool expected) -> Check {
    return [expected](const Settings& s) { EXPECT_EQ(s.login.own_login(), expected); };
  };
  // Asked from the code rather than written as a number, so the cases for a missing file and a
  // blank value hold whatever default the build has.
  const int sessions = default_smtp_sessions();
  // Zero is treated differently from key to key: SMTP-TEMPO=0 falls back to 120, SMTP-SESSOES=0 is
  // raised to 1, and SMTP-DESISTIR=0 stays 0 and means never. Values above the range are lowered
  // to its end, so 500 sessions become 64. A change to one key's reading must not be carried over
  // to the others unnoticed.
  const struct {
    const char* name;
    std::optional<std::string> file;
    Check check;
  } cases[] = {
      {"no file: every default", std::nullopt,
       [sessions](const Settings& s) {
         EXPECT_EQ(s.smtp_security, MailSecurity::WhenOffered);
         EXPECT_EQ(s.smtp_message_seconds, 120);
         EXPECT_EQ(s.database_answer_seconds, 300);
         EXPECT_EQ(s.smtp_give_up_after, 5);
         EXPECT_EQ(s.smtp_sessions, sessions);
         EXPECT_EQ(s.smtp_per_minute, 0);
         EXPECT_EQ(s.institution, "");
         EXPECT_EQ(s.print_folder, "");
         EXPECT_EQ(s.smtp_ca_file, "");
         EXPECT_FALSE(s.login.own_login());
       }},
      {"tls never", "SMTP-TLS=NAO\n", tls(MailSecurity::Never)},
      {"tls never, accented and lower case", "SMTP-TLS=não\n", tls(MailSecurity::Never)},
      {"tls required", "SMTP-TLS=exigir\n", tls(MailSecurity::Required)},
      {"tls unknown is the default", "SMTP-TLS=SEMPRE\n", tls(MailSecurity::WhenOffered)},
      {"message time", "SMTP-TEMPO=45\n", number(&Settings::smtp_message_seconds, 45)},
      {"message time 0 is the default", "SMTP-TEMPO=0\n", number(&Settings::smtp_message_seconds, 120)},
      {"message time negative is the default", "SMTP-TEMPO=-3\n",
       number(&Settings::smtp_message_seconds, 120)},
      {"message time at most a day", "SMTP-TEMPO=999999\n", number(&Settings::smtp_message_seconds, 86400)},
      {"database time", "BANCO-TEMPO=5\n", number(&Settings::database_answer_seconds, 5)},
      {"database time words are the default", "BANCO-TEMPO=cinco\n",
       number(&Settings::database_answer_seconds, 300)},
      {"database time at most a day", "BANCO-TEMPO=100000\n",
       number(&Settings::database_answer_seconds, 86400)},
      {"give up never", "SMTP-DESISTIR=0\n", number(&Settings::smtp_give_up_after, 0)},
      {"give up after a number it starts with", "SMTP-DESISTIR=3 vezes\n",
       number(&Settings::smtp_give_up_after, 3)},
      {"give up without a digit is the default", "SMTP-DESISTIR=x\n",
       number(&Settings::smtp_give_up_after, 5)},
      {"sessions", "SMTP-SESSOES=8\n", number(&Settings::smtp_sessions, 8)},
      {"sessions 0 is one", "SMTP-SESSOES=0\n", number(&Settings::smtp_sessions, 1)},
      {"sessions at most 64", "SMTP-SESSOES=500\n", number(&Settings::smtp_sessions, 64)},
      {"sessions blank is the build's default", "SMTP-SESSOES=\n",
       number(&Settings::smtp_sessions, sessions)},
      {"per minute", "SMTP-POR-MINUTO=30\n", number(&Settings::smtp_per_minute, 30)},
      {"institution trimmed", "INSTITUICAO=  Biblioteca Central  \r\n", institution("Biblioteca Central")},
      {"institution cut to 50 characters", "INSTITUICAO=" + repeat("ç", 60) + "\r\n",
       institution(repeat("ç", 50))},
      {"institution missing", "DBMS=PG\r\n", institution("")},
      {"institution with invalid bytes replaced", "INSTITUICAO=Bibl\351ca\r\n",
       institution("Bibl\357\277\275ca")},
      {"own login", "DBMS=POSTGRES\n", own_login(true)},
      {"default login for XBASE", "DBMS=XBASE\n", own_login(false)},
      {"print folder and CA file", "IMPRESSAO=/var/lib/tenvo/cartas\nSMTP-CAFILE= /etc/ca.pem \n",
       [](const Settings& s) {
         EXPECT_EQ(s.print_folder, "/var/lib/tenvo/cartas");
         // The blanks on both sides of the value in the file are gone.
         EXPECT_EQ(s.smtp_ca_file, "/etc/ca.pem");
       }},
      {"stored credentials as written", "USUARIO=abc\nSENHA=def\n",
       [](const Settings& s) {
         // Reading keeps the credentials in their stored form; nothing is deciphered at this
         // point.
         EXPECT_EQ(s.login.stored_user, "abc");
         EXPECT_EQ(s.login.stored_password, "def");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each case, so that a value read from an earlier file can't pass for a default in a
    // later one.
    Settings settings;
    read(c.file, settings);
    c.check(settings);
  }
}

TEST(SettingRegistry, ForgettingTheLoginWipesTheStoredForms) {
  DatabaseLogin login;
  login.kind = "POSTGRES";
  login.stored_user = "abc";
  login.stored_password = "def";
  login.forget();
  EXPECT_TRUE(is_blank(login.stored_user));
  EXPECT_TRUE(is_blank(login.stored_password));
  // The kind of database survives, and own_login() still holds with both credentials blank.
  // Forgetting them therefore doesn't turn the run over to the default login.
  EXPECT_TRUE(login.own_login());
}

// What a check would refuse: blank is always the default; otherwise the declared values.
TEST(SettingRegistry, RefusesValuesOutsideTheDeclaredOnes) {
  // The check is stricter than the reading. "3 vezes" is read as 3, but "4 sessões" is refused for
  // its trailing word; 500 sessions are read as 64, but 65 is already refused. The refusal holds
  // only the phrase for the permitted values, without key or file name. The 20-digit number
  // doesn't fit in 64 bits and must be refused, not wrapped round into the range.
  const struct {
    const char* key;
    const char* value;
    const char* refusal;  // empty: accepted
  } cases[] = {
      {"SMTP-TLS", "", ""},
      {"SMTP-TLS", "tentar", ""},
      {"SMTP-TLS", "NÃO", ""},
      {"SMTP-TLS", "SEMPRE", "NAO, TENTAR ou EXIGIR"},
      {"SMTP-SESSOES", "1", ""},
      {"SMTP-SESSOES", "64", ""},
      {"SMTP-SESSOES", "0", "um número inteiro de 1 a 64"},
      {"SMTP-SESSOES", "65", "um número inteiro de 1 a 64"},
      {"SMTP-SESSOES", "4 sessões", "um número inteiro de 1 a 64"},
      {"SMTP-TEMPO", "86400", ""},
      {"SMTP-TEMPO", "86401", "um número inteiro de 1 a 86400"},
      {"SMTP-TEMPO", "-1", "um número inteiro de 1 a 86400"},
      {"BANCO-TEMPO", "0", "um número inteiro de 1 a 86400"},
      {"SMTP-DESISTIR", "0", ""},
      {"SMTP-POR-MINUTO", "99999999999999999999", "um número inteiro de 0 a 1000000"},
      {"INSTITUICAO", "Biblioteca", ""},
      // A longer name is cut, not refused.
      {"INSTITUICAO", "12345678901234567890123456789012345678901234567890X", ""},
      {"IMPRESSAO", "/qualquer/pasta", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    const SettingKey* key = find_setting(c.key);
    // An assertion that ends the test, because the next line dereferences the pointer.
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(setting_refusal(*key, c.value), c.refusal);
  }
  // The lookup is exact: a name close to SMTP-SESSOES finds nothing.
  EXPECT_EQ(find_setting("SMTP-SESSAO"), nullptr);
}

// The documentation's table has every declared key once, with the declared default, and nothing else;
// the example file shows every key with a value the key accepts.
TEST(SettingRegistry, DocumentationAndExampleFollowTheDeclarations) {
  std::set<std::string> declared;
  for (const SettingKey& key : setting_registry()) {
    // insert reports false in second when the key is already in the set, which is how a double
    // declaration shows.
    EXPECT_TRUE(declared.insert(key.key).second) << key.key << " declared twice";
    EXPECT_FALSE(std::string(key.documentation).empty()) << key.key;
  }
  const std::map<std::string, std::string> documented = test::documented_settings();
  std::set<std::string> documented_keys;
  for (const auto& [key, default_text] : documented) {
    documented_keys.insert(key);
    const SettingKey* declaration = find_setting(key);
    // A documented key without a declaration has no default to compare. It is skipped here without
    // being lost, as the comparison of the two sets below reports it.
    if (declaration == nullptr) continue;
    EXPECT_EQ(default_text, declaration->default_text) << key;
  }
  // Equal sets cover both directions: a declared key the table lacks, and a key in the table that
  // nobody declares.
  EXPECT_EQ(documented_keys, declared);

  std::set<std::string> example_keys;
  for (const auto& [key, shown] : test::example_settings()) {
    example_keys.insert(key);
    const SettingKey* declaration = find_setting(key);
    if (declaration == nullptr) continue;
    // An empty refusal means accepted. A key shown with a blank value passes too, since blank
    // stands for the default.
    EXPECT_EQ(setting_refusal(*declaration, shown), "") << key << "=" << shown;
  }
  // Adding a key to the registry thus takes three steps: the declaration, a row in the
  // documentation's table with the same default text, and an entry in the example file. If one is
  // left out, this test fails.
  EXPECT_EQ(example_keys, declared);
}

}  // namespace
}  // namespace tenvo
