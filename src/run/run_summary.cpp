/*
 * Adds up what the steps of a run report, then turns the totals into text and an exit status. The
 * note_ methods only change state: counts add up per step in an array indexed by kind_index, while
 * the failure reasons go into two tallies, one for greetings and one for the other mails. line()
 * and failure_lines() build their text from that state without changing it, and report() prints
 * both, so it belongs after the last note.
 */
#include "run/run_summary.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "common/date_texts.h"
#include "common/number_picture.h"
#include "common/text.h"
#include "notices/step_start.h"
#include "platform/console.h"

namespace tenvo {

namespace {

std::string stamp(const DateTime& moment) {
  std::string date;
  format_date_text(moment, date);
  return date + " " + two_digits(moment.hour) + ":" + two_digits(moment.minute);
}

}  // namespace

// Starting the clock here gives line() a valid starting point even if note_run_start is not
// called.
RunSummary::RunSummary(const Clock& clock, bool dry_run)
    : clock_(clock), dry_run_(dry_run), started_(clock.steady_now()) {}

// The duration is taken from the steady clock, not from the moment passed in, so a change of the
// system time during the run does not distort it.
void RunSummary::note_run_start(const DateTime& moment) {
  start_ = moment;
  started_ = clock_.steady_now();
}

// Without this call report() prints no summary line and hands back the driver's status.
void RunSummary::note_notice_runs(const std::string& workstation) {
  notice_runs_ = true;
  workstation_ = workstation;
}

void RunSummary::note_step_end(MailKind step, StepEnd end) {
  steps_[kind_index(step)].end = end;
}

void RunSummary::note_mails(MailKind step, long sent, long failed) {
  steps_[kind_index(step)].sent += sent;
  steps_[kind_index(step)].failed += failed;
}

void RunSummary::note_already_sent(MailKind step, long letters) {
  steps_[kind_index(step)].already_sent += letters;
}

void RunSummary::note_failures(MailKind step, const FailureTally& failures) {
  (step == MailKind::Birthday ? greeting_failures_ : letter_failures_).add_all(failures);
}

// Trimming makes a blank-padded code and its bare form one entry of the set.
void RunSummary::note_no_address(const std::string& borrower_code) {
  without_address_.insert(trim(borrower_code));
}

void RunSummary::note_printed(long letters) {
  printing_ = true;
  printed_ += letters;
}

void RunSummary::note_purged(long entries) {
  purged_ += entries;
}

void RunSummary::note_settings_file_missing() {
  without_settings_file_ = true;
}

void RunSummary::note_early_end(const std::string& text) {
  if (early_end_.empty()) early_end_ = text;
}

std::string RunSummary::line() const {
  const double seconds = std::chrono::duration<double>(clock_.steady_now() - started_).count();
  std::string text = "Tenvo " + stamp(start_) + " " + workstation_ + ": ";
  for (const MailKindInfo& kind : kMailKindTable) {
    const StepTally& step = steps_[kind_index(kind.kind)];
    const std::string label = kind.summary_label;
    switch (step.end) {
      case StepEnd::NotConfigured:
        text += label + " não configurado";
        break;
      // Failed mails count as handled: 3 sent and 1 failed read "cancelado após 4".
      case StepEnd::Cancelled:
        text += label + " cancelado após " + std::to_string(step.sent + step.failed);
        break;
      case StepEnd::Done:
        text += label + " " + std::to_string(step.sent) + (dry_run_ ? " a enviar, " : " enviadas, ") +
                std::to_string(step.failed) + " com erro";
        break;
    }
    // Outside the switch, so a cancelled step also shows its skipped letters.
    if (step.already_sent > 0) text += ", " + std::to_string(step.already_sent) + " já enviadas hoje";
    text += "; ";
  }
  // The printed count depends on the flag, not the number, so a print file without letters still
  // shows "0 cartas impressas".
  return text + std::to_string(without_address_.size()) + " usuários sem e-mail" +
         (printing_ ? " (" + std::to_string(printed_) + " cartas impressas)" : std::string()) + "; " +
         std::to_string(purged_) + " registros apagados; " + decimal_comma(seconds, 1) + " s" +
         (without_settings_file_ ? "; sem QUORBELA.INI" : "");
}

std::vector<std::string> RunSummary::failure_lines() const {
  std::vector<std::string> lines;
  const auto name = [&](const FailureTally& tally, const char* one, const char* many) {
    for (const FailureTally::Reason& reason : tally.reasons()) {
      lines.push_back(std::to_string(reason.count) + " " + (reason.count == 1 ? one : many) + ": " +
                      reason.text + " Cod: " + std::to_string(reason.code));
    }
  };
  name(letter_failures_, "carta", "cartas");
  name(greeting_failures_, "felicitação", "felicitações");
  return lines;
}

int RunSummary::report(int driver_status) const {
  // An early end for which no text was noted prints nothing here; its status is still returned
  // below.
  if (driver_status == kExitEarlyEnd && !early_end_.empty()) {
    std::fprintf(stderr, "%sTenvo %s: %s\n", journal_prefix(STDERR_FILENO, Priority::Error).c_str(),
                 stamp(start_).c_str(), early_end_.c_str());
    std::fflush(stderr);
  }
  if (driver_status != kExitNormal || !notice_runs_) return driver_status;
  long sent = 0;
  long failed = 0;
  for (const StepTally& step : steps_) {
    sent += step.sent;
    failed += step.failed;
  }
  // One mail sent in any step keeps the status normal: 1 sent and 20 failed is normal, 0 sent and
  // 3 failed is kExitNothingSent, and 0 with 0 is normal. Letters already sent today do not count
  // as sent.
  const int status = sent == 0 && failed > 0 ? kExitNothingSent : kExitNormal;
  // The reasons go before the summary line, so the journal shows them above it.
  const std::string prefix =
      journal_prefix(STDERR_FILENO, status == kExitNothingSent ? Priority::Error : Priority::Warning);
  for (const std::string& reason : failure_lines())
    std::fprintf(stderr, "%s%s\n", prefix.c_str(), reason.c_str());
  std::fflush(stderr);
  std::printf("%s\n", line().c_str());
  std::fflush(stdout);
  return status;
}

}  // namespace tenvo
