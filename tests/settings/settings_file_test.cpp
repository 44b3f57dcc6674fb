// The settings file reader and the key normalisation: each case writes its own QUORBELA.INI into a
// fresh working directory.
#include "settings/settings_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/process.h"

namespace tenvo {
namespace {

using namespace std::string_literals;

// Runs each test in a working directory of its own and goes back afterwards.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  // Replaces QUORBELA.INI (nullopt: removes it).
  void write_settings(const std::optional<std::string>& content) {
    std::filesystem::remove_all("QUORBELA.INI");
    if (content) dir_.write("QUORBELA.INI", *content);
  }

  static std::string lookup(const std::string& key) {
    std::string value = "junk";
    read_file_setting(key, value);
    return value;
  }

 private:
  test::TempDir dir_{"tenvo-settings-"};
  std::filesystem::path previous_;
};

std::string repeat(const std::string& piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

TEST_F(SettingsFileTest, Lookups) {
  const std::string filler108 = repeat("x", 108);
  const std::string accented108 = repeat("é", 108);
  static const struct {
    const char* name;
    std::optional<std::string> file;
    const char* key;
    std::string expected;
  } cases[] = {
      {"later line wins", "DBMS=ORACLE\r\nDBMS=XBASE\r\n", "DBMS", "XBASE"},
      {"blanks around key, equals and value", "   DBMS   =   PG SQL   \r\n", "DBMS", "PG SQL"},
      {"value holding equals", "SENHA= a=b = c \r\n", "SENHA", "a=b = c"},
      {"key written in lower case", "usuario=abc\r\n", "USUARIO", ""},
      {"key written in mixed case", "Dbms=PG\r\n", "DBMS", ""},
      {"asked in lower case with accent", "USUARIO=abc\r\n", "usuário", "abc"},
      {"asked with trailing blanks", "DBMS=PG\r\n", "DBMS   ", "PG"},
      {"equals last gives empty", "DBMS=\r\n", "DBMS", ""},
      {"empty later line clears", "DBMS=PG\r\nDBMS=\r\n", "DBMS", ""},
      {"heading and blank line", "[DBMS]\r\n\r\n   \r\n", "DBMS", ""},
      {"heading is no section", "[OUTRA]\r\nDBMS=PG\r\n", "DBMS", "PG"},
      {"bare key line is skipped", "DBMS=PG\r\nDBMS\r\n", "DBMS", "PG"},
      {"bare key line alone", "DBMS\r\n", "DBMS", ""},
      {"lone LF ends a line", "A=1\nDBMS=PG\nB=2", "DBMS", "PG"},
      {"lone CR ends a line", "A=1\rDBMS=PG\rB=2", "DBMS", "PG"},
      {"mixed line ends", "A=1\r\n\rDBMS=PG\n\r\nB=2\r", "B", "2"},
      {"last line without line end", "A=1\r\nDBMS=PG", "DBMS", "PG"},
      {"byte order mark skipped", "\357\273\277DBMS=PG\r\n", "DBMS", "PG"},
      {"other bytes passed through", "INSTITUICAO=Bibl\351ca\r\n", "INSTITUICAO", "Bibl\351ca"},
      {"NUL bytes are ordinary characters", "A=\0\0\r\nDBMS=P\0G\r\n"s, "DBMS", "P\0G"s},
      {"no file", std::nullopt, "DBMS", ""},
      {"no file, user", std::nullopt, "USUARIO", ""},
      {"no file, password", std::nullopt, "SENHA", ""},
      {"empty file", "", "DBMS", ""},
      {"key missing", "USUARIO=abc\r\n", "SENHA", ""},
      // 150 characters: the first 110 are one line, the remaining 40 the next.
      {"rest of a long line is a line", "X=" + filler108 + "SENHA=" + repeat("s", 34) + "\r\n", "SENHA",
       repeat("s", 34)},
      {"first 110 characters of a long line", "X=" + filler108 + "SENHA=" + repeat("s", 34) + "\r\n", "X",
       filler108},
      {"110 characters exactly, then a line", "X=" + filler108 + "\r\nY=1\r\n", "X", filler108},
      {"characters counted, not bytes", "X=" + accented108 + "é\r\n", "X", accented108},
      {"the rest after 110 characters", "X=" + accented108 + "K=9\r\n", "K", "9"},
      {"a cut never splits a character", "X=a" + repeat("é", 107) + "K=9\r\n", "K", "9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_settings(c.file);
    EXPECT_EQ(lookup(c.key), c.expected);
  }
}

TEST_F(SettingsFileTest, EveryLookupReadsTheFileAgain) {
  write_settings("DBMS=PG\r\n");
  EXPECT_EQ(lookup("DBMS"), "PG");
  write_settings("DBMS=XBASE\r\n");
  EXPECT_EQ(lookup("DBMS"), "XBASE");
  write_settings(std::nullopt);
  EXPECT_EQ(lookup("DBMS"), "");
}

TEST_F(SettingsFileTest, UnreadableFilesGiveEmptyValues) {
  // A directory of that name opens on some systems but cannot be read.
  write_settings(std::nullopt);
  std::filesystem::create_directory("QUORBELA.INI");
  EXPECT_EQ(lookup("DBMS"), "");
  std::filesystem::remove("QUORBELA.INI");

  // Megabytes of binary without a line end, then the key: read in small lines, found at the end.
  std::string binary;
  for (int i = 0; i < 4 * 1024 * 1024; ++i) binary.push_back(static_cast<char>((i * 7919L) % 251 + 1));
  for (char& c : binary) {
    if (c == '\r' || c == '\n' || c == '=') c = '.';
  }
  write_settings(binary + "\r\nDBMS=PG\r\n");
  EXPECT_EQ(lookup("DBMS"), "PG");
}

// What a run finds at its start. Whatever the file is, the check returns (a FIFO without a writer or a
// device would otherwise hold it forever), and a lookup in a file that is no regular one reads empty.
TEST_F(SettingsFileTest, CheckTellsReadableMissingAndUnreadableFiles) {
  static const struct {
    const char* name;
    const char* setup;  // shell command run in the working directory
    SettingsFileState state;
    const char* reason;
  } cases[] = {
      {"regular file", "printf 'DBMS=XBASE\\r\\n' > QUORBELA.INI", SettingsFileState::Readable, ""},
      {"empty file", ": > QUORBELA.INI", SettingsFileState::Readable, ""},
      {"no file", "true", SettingsFileState::Missing, ""},
      {"a directory", "mkdir QUORBELA.INI", SettingsFileState::Unreadable,
       "é uma pasta, não um arquivo comum"},
      {"a FIFO without a writer", "mkfifo QUORBELA.INI", SettingsFileState::Unreadable,
       "é um FIFO, não um arquivo comum"},
      {"a link to /dev/zero", "ln -s /dev/zero QUORBELA.INI", SettingsFileState::Unreadable,
       "é um dispositivo, não um arquivo comum"},
      {"a link to nothing", "ln -s nada.ini QUORBELA.INI", SettingsFileState::Unreadable,
       "é um link para um arquivo que não existe"},
      {"every read fails", "ln -s /proc/self/mem QUORBELA.INI", SettingsFileState::Unreadable,
       "erro de leitura (Input/output error)"},
  };
  const std::string cwd = std::filesystem::current_path().string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_settings(std::nullopt);
    ASSERT_EQ(std::system(c.setup), 0);
    std::string path = "junk";
    std::string reason = "junk";
    EXPECT_EQ(check_settings_file(path, reason), c.state);
    EXPECT_EQ(path, cwd + "/QUORBELA.INI");
    EXPECT_EQ(reason, c.reason);
    if (c.state != SettingsFileState::Readable) {
      EXPECT_EQ(lookup("DBMS"), "");
    }
  }
  EXPECT_EQ(settings_folder(), cwd);
}

TEST(KeyNormalisation, UpperCaseWithoutAccents) {
  static const struct {
    const char* text;
    int length;
    const char* expected;
  } cases[] = {
      {"usuário", 7, "USUARIO"},
      {"dbms", 4, "DBMS"},
      {"ação", 4, "ACAO"},
      {"áàâãä éèêë íìîï óòôõö úùûü ç", 28, "AAAAA EEEE IIII OOOOO UUUU C"},
      {"ÁÀÂÃÄ ÉÈÊË ÍÌÎÏ ÓÒÔÕÖ ÚÙÛÜ Ç", 28, "AAAAA EEEE IIII OOOOO UUUU C"},
      {"Peña", 4, "PEÑA"},    // not in the table: only upper-cased
      {"senha", 3, "SEN"},    // the rest is dropped
      {"ab", 4, "AB  "},      // always `length` characters
      {" á b ", 5, " A B "},  // blanks stay where they are
      {"xbase", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string result = "junk";
    normalise_setting_key(c.text, c.length, result);
    EXPECT_EQ(result, c.expected);
  }
}

}  // namespace
}  // namespace tenvo
