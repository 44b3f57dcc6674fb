#include "run/run_summary.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>

#include "common/text.h"
#include "platform/console.h"
#include "run/run_driver.h"

namespace tenvo {

namespace {

struct StepTally {
  StepEnd end = StepEnd::NotConfigured;
  long sent = 0;
  long failed = 0;
};

struct Summary {
  DateTime start;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  bool notice_runs = false;
  std::string workstation;
  StepTally steps[3];
  std::set<std::string> without_address;
  bool printing = false;  // the installation has a print file
  long printed = 0;
  long purged = 0;
  std::string early_end;
};

Summary& summary() {
  static Summary state;
  return state;
}

StepTally& tally(MailStep step) {
  return summary().steps[static_cast<int>(step)];
}

std::string two(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

std::string step_text(const char* name, const StepTally& step) {
  const std::string label = name;
  switch (step.end) {
    case StepEnd::NotConfigured:
      return label + " não configurado";
    case StepEnd::Cancelled:
      return label + " cancelado após " + std::to_string(step.sent + step.failed);
    case StepEnd::Done:
      break;
  }
  return label + " " + std::to_string(step.sent) + " enviadas, " + std::to_string(step.failed) + " com erro";
}

std::string stamp(const DateTime& moment) {
  std::string date;
  format_date_text(moment.date, date);
  return date + " " + two(moment.hour) + ":" + two(moment.minute);
}

}  // namespace

void note_run_start(const DateTime& moment) {
  summary().start = moment;
  summary().started = std::chrono::steady_clock::now();
}

void note_notice_runs(const std::string& workstation) {
  summary().notice_runs = true;
  summary().workstation = workstation;
}

void note_step_end(MailStep step, StepEnd end) {
  tally(step).end = end;
}

void note_mails(MailStep step, long sent, long failed) {
  tally(step).sent += sent;
  tally(step).failed += failed;
}

void note_no_address(const std::string& borrower_code) {
  summary().without_address.insert(trim(borrower_code));
}

void note_printed(long letters) {
  summary().printing = true;
  summary().printed += letters;
}

void note_purged(long entries) {
  summary().purged += entries;
}

void note_early_end(const std::string& text) {
  if (summary().early_end.empty()) summary().early_end = text;
}

std::string summary_line() {
  const Summary& s = summary();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - s.started).count();
  return "Tenvo " + stamp(s.start) + " " + s.workstation + ": " + step_text("atraso", s.steps[0]) + "; " +
         step_text("vencimento", s.steps[1]) + "; " + step_text("aniversário", s.steps[2]) + "; " +
         std::to_string(s.without_address.size()) + " usuários sem e-mail" +
         (s.printing ? " (" + std::to_string(s.printed) + " cartas impressas)" : std::string()) + "; " +
         std::to_string(s.purged) + " registros apagados; " + decimal_comma(seconds, 1) + " s";
}

int report_run(int driver_status) {
  const Summary& s = summary();
  if (driver_status == kExitEarlyEnd && !s.early_end.empty()) {
    std::fprintf(stderr, "%sTenvo %s: %s\n", journal_prefix(STDERR_FILENO, Priority::Error).c_str(),
                 stamp(s.start).c_str(), s.early_end.c_str());
    std::fflush(stderr);
  }
  if (driver_status != kExitNormal || !s.notice_runs) return driver_status;
  std::printf("%s\n", summary_line().c_str());
  std::fflush(stdout);
  long sent = 0;
  long failed = 0;
  for (const StepTally& step : s.steps) {
    sent += step.sent;
    failed += step.failed;
  }
  return sent == 0 && failed > 0 ? kExitNothingSent : kExitNormal;
}

void reset_run_summary() {
  summary() = Summary{};
}

}  // namespace tenvo
