#include "letters/look_ahead.h"

namespace tenvo {

namespace {

void send_ahead(Database& db, const Lookup& lookup) {
  Statement statement(db, *lookup.def, kSendAheadOnly);
  bind(statement, lookup);
  statement.send_ahead();
}

// A statement the call has not used yet is declared first, before any of the lookups goes (a
// declaration reads what went ahead before it), so that the first letters' lookups go ahead as the
// later ones do. Undeclared, they would not go: such a letter would ask itself, or take the answer of
// the same query sent for a later letter (two letters may look up the same document) and wait for it.
void send_all_ahead(Database& db, const std::vector<Lookup>& lookups) {
  for (const Lookup& lookup : lookups) Statement declared(db, *lookup.def);
  for (const Lookup& lookup : lookups) send_ahead(db, lookup);
}

}  // namespace

void bind(Statement& statement, const Lookup& lookup) {
  for (size_t k = 0; k < lookup.values.size(); ++k) {
    std::visit([&](const auto& value) { statement.set(static_cast<int>(k + 1), value); }, lookup.values[k]);
  }
}

void LetterLookAhead::begin_letter(const std::function<std::optional<LetterLookups>(size_t)>& letter) {
  ++current_;
  // The answers are tagged with their letter: those of the letters done are dropped, the later ones kept.
  db_.drop_answers_ahead_below(current_);
  while (!items_sent_.empty() && items_sent_.front().first < current_) items_sent_.pop_front();
  for (size_t j = 0; j <= kLettersAhead; ++j) {
    const long number = current_ + static_cast<long>(j);
    if (number <= sent_through_) continue;
    const std::optional<LetterLookups> lookups = letter(j);
    if (!lookups) break;
    db_.tag_answers_ahead(number);
    send_all_ahead(db_, lookups->opening);
    for (const std::vector<Lookup>& item : lookups->items) send_all_ahead(db_, item);
    items_sent_.emplace_back(number, lookups->items.size());
    sent_through_ = number;
  }
}

void LetterLookAhead::before_item(size_t index, const std::vector<Lookup>& lookups) {
  const bool went =
      !items_sent_.empty() && items_sent_.front().first == current_ && index < items_sent_.front().second;
  if (went) return;
  db_.tag_answers_ahead(current_);
  send_all_ahead(db_, lookups);
}

void LetterLookAhead::send_now() {
  db_.send_queries_ahead();
}

void LetterLookAhead::finish() {
  db_.drop_answers_ahead();
  db_.tag_answers_ahead(0);
  items_sent_.clear();
}

}  // namespace tenvo
