// The letters' look-ahead: the lookups a letter is about to make go to the server together, ahead of
// their use, so that they share one round trip and the server answers them while the letter before is
// mailed. A lookup is described once, as a Lookup value, and that one value both runs it and sends it
// ahead: each lookup then takes its answer sent ahead (Statement::send_ahead) at the same point and with
// the same outcome as when it asks on its own.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/date.h"
#include "data/database.h"
#include "data/statement.h"

namespace tenvo {

// One lookup: its statement and the values of its parameters, in position order.
struct Lookup {
  const StatementDef* def = nullptr;
  std::vector<std::variant<long long, std::string, Date>> values;
};

// Sets the lookup's values on a statement of its definition.
void bind(Statement& statement, const Lookup& lookup);

// What one letter looks up: its opening lookups, and those of its first items, item by item.
struct LetterLookups {
  std::vector<Lookup> opening;
  std::vector<std::vector<Lookup>> items;
};

// The look-ahead of one call of the letter composer.
class LetterLookAhead {
 public:
  // Most items of one letter whose lookups go with its opening ones; the rest go one item at a time.
  static constexpr size_t kItemsTogether = 16;
  // Letters after the current one whose lookups are already on their way: while one letter is composed
  // and mailed, the server answers those of the next ones, so that a database far away is not waited
  // for at every letter.
  static constexpr size_t kLettersAhead = 4;

  // The lookups go to db.
  explicit LetterLookAhead(Database& db) : db_(db) {}

  // A letter begins: the answers the letters before it left unused are dropped, then the lookups of
  // this letter and of up to kLettersAhead after it go, those that did not go already: letter(0) is
  // this one, letter(1) the next, ..., up to the first for which it gives nothing (the walk does not
  // hold it yet).
  void begin_letter(const std::function<std::optional<LetterLookups>(size_t)>& letter);
  // Item `index` of the current letter is about to be read: its lookups go now unless they went with
  // the letter.
  void before_item(size_t index, const std::vector<Lookup>& lookups);
  // What was sent ahead leaves now, rather than with the next round trip.
  void send_now();
  // The call's letters are done: the answers not taken are dropped.
  void finish();

 private:
  Database& db_;
  long current_ = 0;       // the current letter, numbered from 1
  long sent_through_ = 0;  // the last letter whose lookups went
  // Of the current letter and those after it whose lookups went: the letter and its items that went.
  std::deque<std::pair<long, size_t>> items_sent_;
};

}  // namespace tenvo
