// The run summary: what one run did, gathered while it runs (letters and greetings sent, failed and
// skipped as sent today per step, borrowers without an address, run-log entries purged), printed as one
// line on standard output at its end for the journal and for monitoring, kept in the run log as the
// run's summary entry, and the exit status that follows from it.
#pragma once

#include <array>
#include <set>
#include <string>
#include <vector>

#include "common/date.h"
#include "notices/failure_tally.h"
#include "notices/notice_kind.h"
#include "platform/clock.h"
#include "run/exit_status.h"

namespace tenvo {

// The run log's kind of entry of the run's summary line, one entry per run that reached its steps.
inline constexpr char kSummaryEntryKind[] = "RESUMO";

// How a step ended: it was not configured, it ran to its end, or a Yes to the cancel prompt ended it.
enum class StepEnd { NotConfigured, Done, Cancelled };

// One run's summary; the run context owns it and the steps report into it.
class RunSummary {
 public:
  // The wall time of the summary line is measured on the clock's steady time from here on. A dry run's
  // line says what would have been sent.
  explicit RunSummary(const Clock& clock, bool dry_run = false);

  // The run starts: its date and start time, and the wall time from here on.
  void note_run_start(const DateTime& moment);
  // The run got past its checks and its guard: it has a workstation and will print the summary line.
  void note_notice_runs(const std::string& workstation);
  // How a step ended.
  void note_step_end(MailKind step, StepEnd end);
  // Letters (one borrower's mail each) or greetings of a step: how many were sent and how many failed.
  void note_mails(MailKind step, long sent, long failed);
  // Letters or greetings of a step that were not sent as today's run log records them as sent.
  void note_already_sent(MailKind step, long letters);
  // Why the failed mails of a step failed.
  void note_failures(MailKind step, const FailureTally& failures);
  // A borrower whose letter was not sent for want of an address (each borrower counts once per run).
  void note_no_address(const std::string& borrower_code);
  // Letters laid out in a step's print file (called only when the installation has one).
  void note_printed(long letters);
  // Run-log entries deleted by a purge.
  void note_purged(long entries);
  // The run found no settings file (every key at its default).
  void note_settings_file_missing();
  // The text of the early end's run-log entry; the first one noted stays.
  void note_early_end(const std::string& text);

  // The summary line, without its line end:
  // "Tenvo 05/03/2024 08:30 BALCAO-01: atraso 2 enviadas, 0 com erro; vencimento não configurado;
  // aniversário 1 enviadas, 0 com erro; 3 usuários sem e-mail; 1 registros apagados; 0,4 s". A step
  // that skipped letters sent earlier today adds ", 2 já enviadas hoje" after its counts. With a
  // print file the borrowers without an address read "3 usuários sem e-mail (2 cartas impressas)";
  // without a settings file the line ends in "; sem QUORBELA.INI".
  std::string line() const;
  // One line per distinct reason mails failed for, letters first, then greetings, each in the order the
  // reason was first met: "21 cartas: Login denied (535 5.7.8 ...) Cod: 535"; none without failures.
  std::vector<std::string> failure_lines() const;
  // Prints what the run ends with (after a run that got to its notice runs, the failure lines on
  // standard error, as errors when nothing was sent and as warnings otherwise, then the summary line on
  // standard output; the early-end text on standard error) and returns the exit status: the driver's, or
  // kExitNothingSent when there was mail to send and none of it went.
  int report(int driver_status) const;

 private:
  struct StepTally {
    StepEnd end = StepEnd::NotConfigured;
    long sent = 0;
    long failed = 0;
    long already_sent = 0;
  };

  const Clock& clock_;
  bool dry_run_;
  DateTime start_;
  Clock::Steady started_;
  bool notice_runs_ = false;
  std::string workstation_;
  std::array<StepTally, kMailKinds> steps_{};
  std::set<std::string> without_address_;
  FailureTally letter_failures_;
  FailureTally greeting_failures_;
  bool printing_ = false;  // the installation has a print file
  long printed_ = 0;
  long purged_ = 0;
  bool without_settings_file_ = false;
  std::string early_end_;
};

}  // namespace tenvo
