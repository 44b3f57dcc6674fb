/*
 * Ties one data store to the transaction and read-ahead parts that work on it, and reports its
 * cost when the run ends. What is remembered about a connection is tagged with the store's
 * generation, so a new connection makes it stale without any clearing.
 */
#include "data/database.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tenvo {

Database::Database(std::string conninfo, EventLoop& loop, Console& console, int answer_seconds)
    : console_(console),
      store_(std::move(conninfo), loop, console, answer_seconds),
      transactions_(store_, console),
      ahead_(store_) {}

Database::~Database() {
  // Printed from the destructor body, while store_ and its counters still exist.
  const char* stats = std::getenv("TENVO_DATA_STATS");
  // A run that never reached the database reports nothing, as it cost the database nothing.
  if (stats == nullptr || *stats == '\0' || (store_.generation() == 0 && !store_.is_connected())) return;
  const DataCounters& c = counters();
  std::fprintf(stderr, "tenvo-data: executes=%ld commits=%ld prepares=%ld round_trips=%ld letters=%ld\n",
               c.executes, c.commits, c.prepares, round_trips(), c.letters);
  // Avoids dividing by zero; 30 executes for 12 letters print as 2.50.
  if (c.letters > 0) {
    const double letters = static_cast<double>(c.letters);
    std::fprintf(stderr, "tenvo-data per letter: executes=%.2f commits=%.2f round_trips=%.2f\n",
                 static_cast<double>(c.executes) / letters, static_cast<double>(c.commits) / letters,
                 static_cast<double>(round_trips()) / letters);
  }
}

void Database::hold_writes(std::string record) {
  transactions_.hold_writes();
  // The record is replaced only once hold_writes has returned.
  held_record_ = std::move(record);
}

void Database::discard_held_writes() {
  held_record_.clear();
  transactions_.discard_held_writes();
}

bool Database::declared(const std::string& id) const {
  const auto found = declared_.find(id);
  // An id recorded under generation 2 no longer counts at generation 3.
  return found != declared_.end() && found->second == store_.generation();
}

StoredText Database::stored_text() {
  const pg::Connection* connection = store_.connection();
  // Answered without caching, so the next connection is still asked for its encoding.
  if (connection == nullptr) return StoredText::Converted;
  if (stored_text_generation_ != store_.generation()) {
    stored_text_ = stored_text_of(connection->server_encoding());
    stored_text_generation_ = store_.generation();
  }
  return stored_text_;
}

}  // namespace tenvo
