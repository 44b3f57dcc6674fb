// The command line: what each set of arguments asks for, and everything that is refused.
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tenvo {
namespace {

// Builds an argv as main would get it, with a program name first and a null pointer after the last
// argument that argc does not count. The name goes in before any pointer is taken, since inserting
// moves the strings. The pointers lead into args, which lives until the call returns.
CommandLine parse(std::vector<std::string> args) {
  args.insert(args.begin(), "tenvo");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return parse_command_line(static_cast<int>(args.size()), argv.data());
}

using Action = CommandLine::Action;

TEST(CommandLine, AcceptedArguments) {
  const struct {
    std::vector<std::string> args;
    Action action;
    std::string folder;
    // Rows without --date expect a value-initialised DateTime, and a date without a time expects
    // midnight.
    DateTime moment;
    bool time_given;
    // The default lets rows that do not use --send-again leave this field out.
    bool send_again = false;
  } cases[] = {
      {{}, Action::Run, "", {}, false},
      {{"--help"}, Action::Help, "", {}, false},
      {{"--version"}, Action::Version, "", {}, false},
      {{"--version", "--help"}, Action::Help, "", {}, false},
      {{"--check"}, Action::Check, "", {}, false},
      {{"--check", "--help"}, Action::Help, "", {}, false},
      {{"--dry-run=/tmp/x"}, Action::Run, "/tmp/x", {}, false},
      {{"--dry-run", "saida"}, Action::Run, "saida", {}, false},
      {{"--date=2024-03-07", "--dry-run=d"}, Action::Run, "d", {{2024, 3, 7}, 0, 0, 0}, false},
      {{"--dry-run=d", "--date=2024-02-29T23:59"}, Action::Run, "d", {{2024, 2, 29}, 23, 59, 0}, true},
      {{"--dry-run=d", "--date=2024-03-07T00:00"}, Action::Run, "d", {{2024, 3, 7}, 0, 0, 0}, true},
      {{"--send-again"}, Action::Run, "", {}, false, true},
      {{"--send-again", "--dry-run=d"}, Action::Run, "d", {}, false, true},
      {{"--send-again", "--help"}, Action::Help, "", {}, false, true},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    const CommandLine line = parse(c.args);
    // If an accepted row is refused, the parser's own message shows why.
    EXPECT_EQ(line.action, c.action) << line.error;
    EXPECT_EQ(line.dry_run_folder, c.folder);
    EXPECT_TRUE(line.run_moment == c.moment);
    // Tells a midnight that was asked for from one filled in: 2024-03-07 and 2024-03-07T00:00 give
    // the same moment, and only the second sets time_given.
    EXPECT_EQ(line.time_given, c.time_given);
    EXPECT_EQ(line.send_again, c.send_again);
  }
}

// Help does not excuse a wrong argument: --help followed by --bogus or agora is still refused, so
// the arguments after it are read too. After a bare -- even --help is a plain argument. Dates must
// exist and have the exact form: 2023-02-29 is refused while 2024-02-29 passes above, and so are
// an hour of 24, a one-digit hour and a blank in place of the T.
TEST(CommandLine, RefusedArguments) {
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--bogus"}, "opção desconhecida: --bogus"},
      {{"-h"}, "opção desconhecida: -h"},
      {{"--help", "--bogus"}, "opção desconhecida: --bogus"},
      {{"agora"}, "argumento inesperado: agora"},
      {{"--help", "agora"}, "argumento inesperado: agora"},
      {{"--", "--help"}, "argumento inesperado: --help"},
      {{"--help=sim"}, "não aceita valor: --help=sim"},
      {{"--check=sim"}, "não aceita valor: --check=sim"},
      {{"--check", "--dry-run=d"}, "--check não se combina com --dry-run"},
      {{"--check", "--send-again"}, "--check não se combina com --send-again"},
      {{"--send-again=sim"}, "não aceita valor: --send-again=sim"},
      {{"--check", "--date=2024-03-07"}, "--date só é aceita com --dry-run"},
      {{"--dry-run"}, "--dry-run exige um valor"},
      {{"--dry-run="}, "--dry-run exige uma pasta"},
      {{"--date=2024-03-07"}, "--date só é aceita com --dry-run"},
      {{"--dry-run=d", "--date=2024-02-30"}, "data inválida"},
      {{"--dry-run=d", "--date=2023-02-29"}, "data inválida"},
      {{"--dry-run=d", "--date=07/03/2024"}, "data inválida"},
      {{"--dry-run=d", "--date=2024-03-07T24:00"}, "data inválida"},
      {{"--dry-run=d", "--date=2024-03-07T08:60"}, "data inválida"},
      {{"--dry-run=d", "--date=2024-03-07 08:30"}, "data inválida"},
      {{"--dry-run=d", "--date=2024-03-07T8:30"}, "data inválida"},
      {{"--dry-run=d", "--date=0024-03-07"}, "data inválida"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    const CommandLine line = parse(c.args);
    EXPECT_EQ(line.action, Action::Wrong);
    // Only a part of the message is compared, so the parser may put more text around it.
    EXPECT_NE(line.error.find(c.says), std::string::npos) << line.error;
    // The message has to stay on one line, whatever argument it quotes.
    EXPECT_EQ(line.error.find('\n'), std::string::npos) << line.error;
  }
}

// getopt_long keeps its place between calls; a second parse must start from the beginning again.
TEST(CommandLine, ParsesAgainFromTheStart) {
  // Each call here has an argc of 2. The first parse leaves getopt_long's index at 2, so without a
  // reset the second would find nothing left to read and return an empty folder. Starting with a
  // refused option also shows that an error does not spoil the next parse.
  EXPECT_EQ(parse({"--bogus"}).action, Action::Wrong);
  EXPECT_EQ(parse({"--dry-run=d"}).dry_run_folder, "d");
  EXPECT_EQ(parse({"--version"}).action, Action::Version);
}

}  // namespace
}  // namespace tenvo
