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

RunSummary::RunSummary(const Clock& clock) : clock_(clock), started_(clock.steady_now()) {}

void RunSummary::note_run_start(const DateTime& moment) {
  start_ = moment;
  started_ = clock_.steady_now();
}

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
      case StepEnd::Cancelled:
        text += label + " cancelado após " + std::to_string(step.sent + step.failed);
        break;
      case StepEnd::Done:
        text += label + " " + std::to_string(step.sent) + " enviadas, " + std::to_string(step.failed) +
                " com erro";
        break;
    }
    text += "; ";
  }
  return text + std::to_string(without_address_.size()) + " usuários sem e-mail" +
         (printing_ ? " (" + std::to_string(printed_) + " cartas impressas)" : std::string()) + "; " +
         std::to_string(purged_) + " registros apagados; " + decimal_comma(seconds, 1) + " s" +
         (without_settings_file_ ? "; sem QUORBELA.INI" : "");
}

int RunSummary::report(int driver_status) const {
  if (driver_status == kExitEarlyEnd && !early_end_.empty()) {
    std::fprintf(stderr, "%sTenvo %s: %s\n", journal_prefix(STDERR_FILENO, Priority::Error).c_str(),
                 stamp(start_).c_str(), early_end_.c_str());
    std::fflush(stderr);
  }
  if (driver_status != kExitNormal || !notice_runs_) return driver_status;
  std::printf("%s\n", line().c_str());
  std::fflush(stdout);
  long sent = 0;
  long failed = 0;
  for (const StepTally& step : steps_) {
    sent += step.sent;
    failed += step.failed;
  }
  return sent == 0 && failed > 0 ? kExitNothingSent : kExitNormal;
}

}  // namespace tenvo
