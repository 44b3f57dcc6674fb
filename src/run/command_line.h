// The program's command line: no arguments for the nightly run, or one of the options that show help
// and the version, check the installation, make a dry run (optionally as of a chosen date), or send
// again what today's run log records as sent. Parsed with getopt_long; nothing here reads, connects or
// sends anything.
#pragma once

#include <string>

#include "common/date.h"
#include "run/exit_status.h"

namespace tenvo {

// What the command line asks for.
struct CommandLine {
  enum class Action { Run, Help, Version, Check, Wrong };
  Action action = Action::Run;
  // Folder of a dry run; empty for a live run.
  std::string dry_run_folder;
  // The moment a dry run runs as of; empty: the clock. Without a time of day in the option, the time is
  // the clock's (time_given false).
  DateTime run_moment;
  bool time_given = false;
  // Send again the letters and greetings that today's run log records as sent (a rerun skips them).
  bool send_again = false;
  // For Wrong: the one-line complaint, without the program name.
  std::string error;
};

// Reads the arguments (argv[0] is the program). Every option and operand is looked at before anything
// is decided: an unknown option, an operand, a malformed date, a date without a dry run, or a check
// with a dry run or with --send-again give Wrong.
CommandLine parse_command_line(int argc, char* const argv[]);

// The usage text shown by --help and after a wrong command line (several lines, ending in a line end).
std::string usage_text();

}  // namespace tenvo
