/*
 * Fills and prunes the connection's queue of queries sent ahead: send notes which tables a query
 * reads, and drop_for later compares them with the tables of a write. The connection is fetched
 * anew on each call; without one, send returns false and the other methods do nothing.
 */
#include "data/ahead_answers.h"

#include <algorithm>

namespace tenvo {

bool AheadAnswers::send(const StatementDef& def, const std::string& name, const pg::Values& values) {
  pg::Connection* connection = store_.connection();
  if (connection == nullptr || !connection->pipeline().send_ahead(name, values, tag_)) return false;
  // Reached only once the query has gone; a statement sent again keeps its first entry.
  tables_.try_emplace(def.id, def.tables);
  return true;
}

void AheadAnswers::drop_for(const StatementDef& write) {
  pg::Connection* connection = store_.connection();
  if (connection == nullptr || connection->pipeline().ahead() == 0) return;
  if (write.tables.empty()) {
    connection->pipeline().drop_ahead();
    return;
  }
  connection->pipeline().drop_ahead_if([&](const std::string& name) {
    const auto found = tables_.find(name);
    // With no tables on record the overlap cannot be ruled out, so the answer goes.
    if (found == tables_.end()) return true;
    return std::any_of(found->second.begin(), found->second.end(), [&](const std::string& table) {
      return std::find(write.tables.begin(), write.tables.end(), table) != write.tables.end();
    });
  });
}

void AheadAnswers::send_now() {
  pg::Connection* connection = store_.connection();
  if (connection != nullptr) connection->pipeline().send_ahead_group();
}

void AheadAnswers::drop_all() {
  pg::Connection* connection = store_.connection();
  if (connection != nullptr) connection->pipeline().drop_ahead();
}

// With answers tagged 3, 4 and 5 waiting, drop_below(5) leaves only the last.
void AheadAnswers::drop_below(long tag) {
  pg::Connection* connection = store_.connection();
  if (connection != nullptr) connection->pipeline().drop_ahead_tagged_below(tag);
}

}  // namespace tenvo
