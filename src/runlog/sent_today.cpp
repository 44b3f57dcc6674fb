#include "runlog/sent_today.h"

#include "common/text.h"
#include "data/database.h"
#include "data/schema.h"
#include "data/statement.h"

namespace tenvo {

namespace {

// Date stamp and kind with their separators: "20240307_M-ATRA_".
constexpr int kKindPrefix = 16;

// The day's keys of one kind lie between the lowest and the highest start time and counter; they differ
// only in their digits, so the range holds them in any collation and the key's index serves it. The
// prefix test keeps out any key of another layout that a collation might sort into the range.
const StatementDef kSentEntries{"PGRP001",
                                "pgrp001_sent_today",
                                "SELECT TgeValCont FROM GRT003 WHERE TgeCodTabe = ? AND TgeCodChav BETWEEN ? "
                                "AND ? AND substr(TgeCodChav, 1, 16) = CAST(? AS text)",
                                StatementKind::Read,
                                {"GRT003"},
                                {text_binding(schema::kTgeValCont)},
                                {text_binding(schema::kTgeCodTabe), text_binding(schema::kTgeCodChav),
                                 text_binding(schema::kTgeCodChav), text_binding(kKindPrefix)}};

constexpr char kItemStart[] = "Tombo ";
constexpr char kItemBorrower[] = ". Usuário ";
constexpr char kOutcomeSeparator[] = ": ";
constexpr char kPrinted[] = "carta impressa";
constexpr char kGreetingSent[] = "E-mail enviado p/ ";
constexpr char kGreetingName[] = " (";

}  // namespace

SentToday SentToday::read(Database& db, const std::string& date_stamp, const std::string& entry_kind) {
  SentToday sent;
  const std::string prefix = date_stamp + "_" + entry_kind + "_";
  Statement entries(db, kSentEntries);
  entries.set(1, schema::kRunLogTable);
  entries.set(2, prefix + "0000_000000");
  entries.set(3, prefix + "9999_999999");
  entries.set(4, prefix);
  // No cancel poll: a read cut short would send again letters that went.
  for (int result = entries.fetch_first(); result == kResultOk; result = entries.fetch_next()) {
    const std::string value = trim_right(entries.text(1));
    if (value.starts_with(kItemStart)) {
      // The borrower code is padded in the item, so the outcome follows the first separator after it.
      const size_t borrower = value.find(kItemBorrower);
      if (borrower == std::string::npos) continue;
      const size_t outcome = value.find(kOutcomeSeparator, borrower + sizeof kItemBorrower - 1);
      if (outcome == std::string::npos) continue;
      const std::string what = value.substr(outcome + sizeof kOutcomeSeparator - 1);
      // An item that went names its addresses; a letter on paper, or anything else, did not go.
      if (what == kPrinted || what.find('@') == std::string::npos) continue;
      sent.items_.insert(value.substr(0, outcome));
    } else if (value.starts_with(kGreetingSent)) {
      const size_t start = sizeof kGreetingSent - 1;
      const size_t end = value.find(kGreetingName, start);
      if (end == std::string::npos) continue;
      sent.borrowers_.insert(value.substr(start, end - start));
    }
  }
  entries.close();
  return sent;
}

bool SentToday::all_items_sent(const std::vector<std::string>& items) const {
  if (items.empty()) return false;
  for (const std::string& item : items) {
    // The entry was written with its control characters as blanks.
    if (items_.count(controls_as_blanks(item)) == 0) return false;
  }
  return true;
}

bool SentToday::greeted(const std::string& borrower_code) const {
  return borrowers_.count(controls_as_blanks(trim(borrower_code))) > 0;
}

}  // namespace tenvo
