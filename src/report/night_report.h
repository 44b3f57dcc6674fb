// The morning report's content: what the night's steps did (letters and greetings sent and failed, the
// failed ones grouped by reason, those a rerun skipped, the borrowers without an address, the print
// files), gathered as the steps end and written as the report's subject and plain-text body.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/date.h"
#include "notices/letter_note.h"
#include "notices/notice_kind.h"

namespace tenvo {

// What one step hands the report.
struct StepReport {
  MailKind kind = MailKind::Overdue;
  long sent = 0;
  long failed = 0;
  std::vector<LetterNote> failed_letters;    // in entry order
  std::vector<LetterNote> already_sent;      // skipped by a rerun
  std::vector<std::string> without_address;  // borrower codes
  std::string print_file_path;               // empty: the step wrote none
};

class NightReport {
 public:
  // A report of the run started at `start` on the workstation; a dry run's says what would have gone.
  NightReport(const DateTime& start, const std::string& workstation, bool dry_run);

  // One step ended.
  void note_step(const StepReport& step);
  // The night's print files, in step order.
  const std::vector<std::string>& print_files() const { return print_files_; }
  // "Tenvo BALCAO-01 07/03/2024: 120 enviadas, 3 falhas, 2 sem e-mail", with ", 5 já enviadas" when a
  // rerun skipped letters.
  std::string subject() const;
  // The body: the summary line, the failures grouped by reason, the skipped letters (when any), the
  // borrowers without an address, and the print files attached; `unattached` holds the print files that
  // could not be read (path, reason), named apart.
  std::string body(const std::string& summary_line,
                   const std::vector<std::pair<std::string, std::string>>& unattached) const;

 private:
  struct Noted {
    MailKind kind;
    LetterNote note;
  };

  DateTime start_;
  std::string workstation_;
  bool dry_run_;
  long sent_ = 0;
  long failed_ = 0;
  std::vector<Noted> failed_letters_;
  std::vector<Noted> already_sent_;
  std::vector<std::string> without_address_;  // each borrower once, in the order first met
  std::vector<std::string> print_files_;
};

}  // namespace tenvo
