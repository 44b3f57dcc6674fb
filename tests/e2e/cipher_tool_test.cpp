// The credential tool as a process: what it prints deciphers to the value it read, and what it refuses
// it refuses with exit status 2, a message and no output, never repeating the value.
#include <gtest/gtest.h>

#include <string>

#include "common/text.h"
#include "settings/credential_cipher.h"
#include "support/process.h"

namespace tenvo {
namespace {

using test::RunOptions;
using test::RunResult;

RunResult run_tool(const std::string& input, const std::vector<std::string>& args = {}) {
  RunOptions options;
  options.stdin_text = input;
  return test::run_program(test::tenvo_cipher_path(), args, options);
}

// What the program makes of a stored form read back from the settings file (blanks around it trimmed).
std::string as_the_program_reads(const std::string& printed) {
  std::string plain;
  apply_credential_cipher(trim(printed), "D", plain);
  return trim(plain);
}

TEST(CipherTool, PrintsAStoredFormThatDeciphersToTheValue) {
  static const struct {
    const char* name;
    std::string input;
    std::string value;
  } cases[] = {
      {"user name", "tenvo_leitor\n", "tenvo_leitor"},
      {"password with blanks and marks", "Pw de teste#9;x\n", "Pw de teste#9;x"},
      {"CR LF line end", "admin\r\n", "admin"},
      {"no line end", "admin", "admin"},
      {"20 characters", "abcdefghijklmnopqrst\n", "abcdefghijklmnopqrst"},
      {"20 accented characters", "ççççççççççççççççççça\n", "ççççççççççççççççççça"},
      // Its stored form ends in a blank, which the tool leaves out: it deciphers the same.
      {"stored form ending in a blank", "aaaaaaaaaaaaaaaaaaa1\n", "aaaaaaaaaaaaaaaaaaa1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = run_tool(c.input);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    ASSERT_FALSE(result.out.empty());
    ASSERT_EQ(result.out.back(), '\n');
    const std::string printed = result.out.substr(0, result.out.size() - 1);
    EXPECT_EQ(printed, trim(printed)) << "blanks around the stored form";
    EXPECT_EQ(as_the_program_reads(printed), c.value);
    EXPECT_EQ(result.err, "");
  }
}

TEST(CipherTool, RefusesWhatCouldNotBeUsed) {
  static const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"empty input", ""},
      {"empty line", "\n"},
      {"21 characters", "abcdefghijklmnopqrstu\n"},
      {"21 accented characters", "ççççççççççççççççççççç\n"},
      {"far too long", std::string(100000, 'x')},
      {"two lines", "admin\nsecond\n"},
      {"leading blank", " admin\n"},
      {"trailing blank", "admin \n"},
      {"control character", "ad\tmin\n"},
      {"not UTF-8", "adm\xE9n\n"},
      {"stored form would begin with a blank", "~admin\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = run_tool(c.input);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("tenvo-cipher: "), std::string::npos) << result.err;
    if (c.input.size() > 3) {
      EXPECT_EQ(result.err.find(trim(c.input.substr(0, c.input.find('\n')))), std::string::npos)
          << "the value repeated: " << result.err;
    }
  }
}

TEST(CipherTool, NeverTakesTheValueFromItsArguments) {
  const RunResult result = run_tool("", {"Segredo123"});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.find("Segredo123"), std::string::npos) << result.err;

  const RunResult help = run_tool("", {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_NE(help.out.find("USUARIO="), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("SENHA="), std::string::npos) << help.out;
}

}  // namespace
}  // namespace tenvo
