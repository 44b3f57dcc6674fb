// The letters' look-ahead: the lookups a letter is about to make go to the server together, ahead of
// their use, so that they share one round trip and the server answers them while the letter before is
// mailed. A lookup is described once, as a Lookup value, and that one value both runs it and sends it
// ahead: each lookup then takes its answer sent ahead (Statement::send_ahead) at the same point and with
// the same outcome as when it asks on its own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/date.h"
#include "data/statement.h"

namespace tenvo {

// One lookup: its statement and the values of its parameters, in position order.
struct Lookup {
  const StatementDef* def = nullptr;
  std::vector<std::variant<long long, std::string, Date>> values;
};

// Sets the lookup's values on a statement of its definition.
void bind(Statement& statement, const Lookup& lookup);

// The look-ahead of one call of the letter composer.
class LetterLookAhead {
 public:
  // Most items of one letter whose lookups go with its opening ones; the rest go one item at a time.
  static constexpr size_t kItemsTogether = 16;

  // A letter begins: the answers the letter before left unused are dropped, then its opening lookups
  // go, and those of its first items as item(0), item(1), ... give them, up to the first that gives none.
  void begin_letter(const std::vector<Lookup>& opening,
                    const std::function<std::optional<std::vector<Lookup>>(size_t)>& item);
  // Item `index` of the letter is about to be read: its lookups go now unless they went with the letter.
  void before_item(size_t index, const std::vector<Lookup>& lookups);
  // What was sent ahead leaves now, rather than with the next round trip.
  void flush();
  // The call's letters are done: the answers not taken are dropped.
  void finish();

 private:
  size_t items_sent_ = 0;
};

}  // namespace tenvo
