// What today's run log already records as sent for one kind of entry: the items of the notice letters
// that went and the borrowers greeted. A rerun on the same day reads it once per step and skips what
// it finds, so a letter that went is not sent twice.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace tenvo {

class Database;

class SentToday {
 public:
  // Records nothing: every letter goes (a run with --send-again).
  SentToday() = default;

  // Reads, in one statement, the entries of the date stamp and entry kind that every start time of
  // that day left ("M-ATRA", "M-VENC", "ANIVER"). An item counts when its entry names the addresses it
  // went to (not "carta impressa"); a borrower when a greeting to them went.
  static SentToday read(Database& db, const std::string& date_stamp, const std::string& entry_kind);

  // True when every item ("Tombo <tombo>. Usuário <code>", as the letter's entries start) went today;
  // false for a letter without items.
  bool all_items_sent(const std::vector<std::string>& items) const;
  // True when the borrower (the code, trimmed or not) was greeted today.
  bool greeted(const std::string& borrower_code) const;

 private:
  std::set<std::string> items_;
  std::set<std::string> borrowers_;
};

}  // namespace tenvo
