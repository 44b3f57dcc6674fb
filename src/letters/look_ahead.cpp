#include "letters/look_ahead.h"

namespace tenvo {

namespace {

void send_ahead(const Lookup& lookup) {
  Statement statement(*lookup.def, kSendAheadOnly);
  bind(statement, lookup);
  statement.send_ahead();
}

void send_all_ahead(const std::vector<Lookup>& lookups) {
  for (const Lookup& lookup : lookups) send_ahead(lookup);
}

}  // namespace

void bind(Statement& statement, const Lookup& lookup) {
  for (size_t k = 0; k < lookup.values.size(); ++k) {
    std::visit([&](const auto& value) { statement.set(static_cast<int>(k + 1), value); }, lookup.values[k]);
  }
}

void LetterLookAhead::begin_letter(const std::vector<Lookup>& opening,
                                   const std::function<std::optional<std::vector<Lookup>>(size_t)>& item) {
  drop_answers_ahead();
  send_all_ahead(opening);
  items_sent_ = 0;
  while (items_sent_ < kItemsTogether) {
    const std::optional<std::vector<Lookup>> lookups = item(items_sent_);
    if (!lookups) break;
    send_all_ahead(*lookups);
    ++items_sent_;
  }
}

void LetterLookAhead::before_item(size_t index, const std::vector<Lookup>& lookups) {
  if (index >= items_sent_) send_all_ahead(lookups);
}

void LetterLookAhead::flush() {
  flush_ahead();
}

void LetterLookAhead::finish() {
  drop_answers_ahead();
}

}  // namespace tenvo
