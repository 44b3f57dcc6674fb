// Queries sent ahead of their use, and the rule that keeps their answers true: a write of this program
// drops the answers of the reads that share a declared table with it.
#include <algorithm>

#include "data/connection.h"
#include "data/layer.h"
#include "data/statement.h"

namespace tenvo {

void forget_answers_ahead_for(const StatementDef& write) {
  pg::Connection* connection = current_connection();
  if (connection == nullptr || connection->ahead() == 0) return;
  if (write.tables.empty()) {
    connection->forget_ahead();
    return;
  }
  connection->forget_ahead([&](const std::string& name) {
    const auto found = layer().ahead_tables.find(name);
    // With no tables on record, the answer cannot be shown to be unaffected, so it is dropped too.
    if (found == layer().ahead_tables.end()) return true;
    return std::any_of(found->second.begin(), found->second.end(), [&](const std::string& table) {
      return std::find(write.tables.begin(), write.tables.end(), table) != write.tables.end();
    });
  });
}

void Statement::send_ahead() {
  pg::Connection* connection = current_connection();
  // Only a prepared read outside batches goes ahead, with no transaction open or rolled back on
  // this connection; otherwise nothing is sent, counted or recorded.
  if (connection == nullptr || def_.in_batches || def_.kind != StatementKind::Read ||
      !declared_on_this_connection() || transaction_open() ||
      layer().aborted_generation == connection_generation()) {
    return;
  }
  settle_queued(*boxes_);
  if (!connection->send_ahead(prepared_name_, values_, layer().ahead_tag)) return;
  ++layer().counters.executes;
  // Keyed by the statement's id, so forget_answers_ahead_for() finds it only while the prepared
  // name equals that id; sending the same statement again keeps the entry already there.
  layer().ahead_tables.try_emplace(def_.id, def_.tables);
}

void flush_ahead() {
  pg::Connection* connection = current_connection();
  if (connection != nullptr) connection->push_ahead();
}

void drop_answers_ahead() {
  pg::Connection* connection = current_connection();
  if (connection != nullptr) connection->forget_ahead();
}

void tag_answers_ahead(long tag) {
  // Queries already sent keep their tag: after a change from 4 to 5, dropping below 5 spares what
  // is sent from here on.
  layer().ahead_tag = tag;
}

void drop_answers_ahead_below(long tag) {
  pg::Connection* connection = current_connection();
  if (connection != nullptr) connection->forget_ahead_tagged_below(tag);
}

}  // namespace tenvo
