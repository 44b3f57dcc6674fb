// The exit statuses of the program, in one place for the driver, the summary and the program.
#pragma once

namespace tenvo {

inline constexpr int kExitNormal = 0;
inline constexpr int kExitFatal = 1;  // fatal database error (set where the program ends)
// The run ended early after its run-log entry, or before contacting anything when the settings file
// is there but cannot be read.
inline constexpr int kExitEarlyEnd = 2;
// Exit status of a run that completed with mail to send and not one mail sent.
inline constexpr int kExitNothingSent = 3;
// A command line the program does not accept, or a setting outside its valid values (EX_USAGE).
inline constexpr int kExitUsage = 64;
// A run that a stop signal (SIGTERM, SIGINT, SIGHUP) ended as a cancel ends with this plus the signal's
// number, the status a shell gives a process that signal ended: 143 for SIGTERM.
inline constexpr int kExitStopSignalBase = 128;

}  // namespace tenvo
