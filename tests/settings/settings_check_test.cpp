// The check of the settings file before a run contacts anything: which values are refused and how the
// refusal reads, which keys count as misspelt known ones, and when stored credentials in a file others
// may read are warned about.
#include "settings/settings_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace tenvo {
namespace {

using Lines = std::vector<std::string>;

// The check of a settings file written with the given mode, and optionally a .pgpass beside it.
SettingsCheck check_of(const std::string& file, mode_t mode = 0600, bool pgpass = false) {
  test::TempDir dir("tenvo-check-");
  test::WorkingDirectory inside(dir.path());
  chmod(dir.write("QUORBELA.INI", file).c_str(), mode);
  if (pgpass) chmod(dir.write(".pgpass", "*:*:*:*:segredo\n").c_str(), 0600);
  Settings settings;
  read_settings(settings);
  return check_settings(settings);
}

TEST(SettingsCheck, RefusesEachValueOutsideWhatItsKeyAccepts) {
  const struct {
    const char* file;
    Lines refusals;
  } cases[] = {
      {"SMTP-TLS=EXIGIR\nSMTP-SESSOES=4\nBANCO-TEMPO=300\nSMTP-TEMPO=\n", {}},
      {"SMTP-TLS=SIM\n",
       {"Valor inválido em QUORBELA.INI: SMTP-TLS=SIM (permitido: NAO, TENTAR ou EXIGIR)."}},
      {"SMTP-SESSOES=quatro\n",
       {"Valor inválido em QUORBELA.INI: SMTP-SESSOES=quatro (permitido: um número inteiro de 1 a 64)."}},
      {"BANCO-TEMPO=5min\n",
       {"Valor inválido em QUORBELA.INI: BANCO-TEMPO=5min (permitido: um número inteiro de 1 a 86400)."}},
      {"SMTP-TEMPO=0\nSMTP-POR-MINUTO=-1\n",
       {"Valor inválido em QUORBELA.INI: SMTP-TEMPO=0 (permitido: um número inteiro de 1 a 86400).",
        "Valor inválido em QUORBELA.INI: SMTP-POR-MINUTO=-1 (permitido: um número inteiro de 0 a 1000000)."}},
      // The last line of a key is the one that counts.
      {"SMTP-DESISTIR=muitas\nSMTP-DESISTIR=3\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(check_of(c.file).refusals, c.refusals);
  }
}

TEST(SettingsCheck, MisspeltKeysNameTheKnownKey) {
  const struct {
    const char* file_key;
    const char* known;  // empty: no warning
  } cases[] = {
      {"SMTP-TSL", "SMTP-TLS"},
      {"smtp-tls", "SMTP-TLS"},
      {"SMTP-SESSAO", "SMTP-SESSOES"},
      {"INSTITUIÇÃO", "INSTITUICAO"},
      {"BANCOTEMPO", "BANCO-TEMPO"},
      {"SMTP-TLS", ""},
      {"; SMTP-TLS", ""},
      {"[QUORBELA]", ""},
      {"DB", ""},
      {"SERVIDOR", ""},
      {"LINGUAGEM", ""},
      {"USUARIO", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_key);
    EXPECT_EQ(misspelt_key_of(c.file_key), c.known);
  }
  EXPECT_EQ(check_of("SMTP-TSL=EXIGIR\nSMTP-TSL=NAO\n").warnings,
            Lines{"chave SMTP-TSL de QUORBELA.INI é desconhecida e não vale; seria SMTP-TLS?"});
}

TEST(SettingsCheck, StoredCredentialsInAFileOthersMayReadAreWarnedAbout) {
  const struct {
    const char* what;
    const char* file;
    mode_t mode;
    bool pgpass;
    const char* warning;  // the start of the one warning; empty: none
  } cases[] = {
      {"credentials, readable by all", "USUARIO=abc\nSENHA=def\n", 0644, false, "guarda USUARIO e SENHA"},
      {"a password alone, readable by all", "SENHA=def\n", 0604, false, "guarda USUARIO e SENHA"},
      {"beside a .pgpass, readable by all", "INSTITUICAO=X\n", 0644, true, "está ao lado de um .pgpass"},
      {"credentials, owner and group only", "USUARIO=abc\nSENHA=def\n", 0640, false, ""},
      {"no credentials, readable by all", "INSTITUICAO=X\n", 0644, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Lines warnings = check_of(c.file, c.mode, c.pgpass).warnings;
    if (*c.warning == '\0') {
      EXPECT_EQ(warnings, Lines{});
      continue;
    }
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("QUORBELA.INI pode ser lido por outras contas e " + std::string(c.warning)),
              std::string::npos)
        << warnings[0];
    EXPECT_NE(warnings[0].find("chmod o-rwx"), std::string::npos) << warnings[0];
  }
}

}  // namespace
}  // namespace tenvo
