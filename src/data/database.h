// The database as the program's procedures see it: one object that owns the run's connection, the
// statements declared on it, its transactions and commit points, the queries sent ahead, and what all of
// it has cost. Every procedure that runs statements is handed it.
#pragma once

#include <string>
#include <unordered_map>

#include "data/ahead_answers.h"
#include "data/conversions.h"
#include "data/data_counters.h"
#include "data/data_store.h"
#include "data/transactions.h"

namespace tenvo {

class Console;
class EventLoop;

class Database {
 public:
  // conninfo: a connection string that replaces the service "dp_lumbra_prd" (empty: the service).
  // The connection waits for answers through `loop`; boxes of missing objects, the cancel question
  // and the server's notices go to `console`; answer_seconds is the installation's "BANCO-TEMPO" (0
  // or less: the default; set_answer_time() changes it). Nothing is connected until the first statement.
  Database(std::string conninfo, EventLoop& loop, Console& console, int answer_seconds = 0);
  // With TENVO_DATA_STATS set in the environment, the counters go to standard error, so that a
  // measurement can see what a run cost the database without a tracing proxy in between: one line of
  // totals and, when letters were noted, one of statements, commit points and round trips per letter.
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // The installation's answer time for the connections opened from now on (0 or less: the default).
  void set_answer_time(int answer_seconds) { store_.set_answer_time(answer_seconds); }

  DataStore& store() { return store_; }
  Transactions& transactions() { return transactions_; }
  AheadAnswers& ahead() { return ahead_; }
  Console& console() { return console_; }

  // Commit point (Transactions::commit).
  void commit() { transactions_.commit(); }
  // Waits until every write sent with send_and_commit() is answered, so that what the program does
  // next (a mail leaving, the end of the run) follows their commit; a failure among them counts now.
  void confirm_writes() { transactions_.confirm_writes(); }
  // The commit barrier of the mail: the mark of the writes sent committed so far, whether they are
  // committed (reading only what has arrived), the socket their answers arrive on, and a wait for them.
  WriteMark writes_sent_mark() { return transactions_.writes_sent_mark(); }
  bool writes_confirmed_through(const WriteMark& mark, bool waiting = false) {
    return transactions_.writes_confirmed_through(mark, waiting);
  }
  int write_answers_socket() { return transactions_.write_answers_socket(); }
  void confirm_writes_through(const WriteMark& mark) { transactions_.confirm_writes_through(mark); }

  // Holds every write in one transaction that is never committed (a dry run): commit points and the
  // writes that commit themselves commit nothing, and discard_held_writes() rolls all of it back.
  // record: a file where the writers keep a line of what they stored meanwhile, as it is rolled back.
  // REQUIRES: called before any statement.
  void hold_writes(std::string record);
  bool holds_writes() const { return transactions_.holds_writes(); }
  // The file hold_writes() named; empty when writes are not held.
  const std::string& held_writes_record() const { return held_record_; }
  // Rolls back every write held so far and stops holding; the connection stays open.
  void discard_held_writes();

  // Queries sent ahead (AheadAnswers): leave now, drop the answers not taken, tag what is sent from now
  // on, drop the answers tagged below a tag.
  void send_queries_ahead() { ahead_.send_now(); }
  void drop_answers_ahead() { ahead_.drop_all(); }
  void tag_answers_ahead(long tag) { ahead_.tag(tag); }
  void drop_answers_ahead_below(long tag) { ahead_.drop_below(tag); }

  // Counters for measurement, and the server round trips of every connection so far.
  const DataCounters& counters() const { return store_.counters(); }
  // Adds letters handed to mail to the counters, which then also show what a letter cost.
  void note_letters(long letters) { store_.counters().letters += letters; }
  long round_trips() const { return store_.round_trips(); }

  // Yes answers to the cancel question so far, so a caller can tell whether a procedure it called was
  // cancelled; the row loops count them.
  long cancels_confirmed() const { return cancels_confirmed_; }
  void note_cancel_confirmed() { ++cancels_confirmed_; }

  // For the statement layer: whether the statement id is declared (prepared) on this connection, and
  // noting that it is; the number of the next cursor; how this connection's database keeps text.
  bool declared(const std::string& id) const;
  void note_declared(const std::string& id) { declared_[id] = store_.generation(); }
  long next_cursor_number() { return ++cursor_sequence_; }
  StoredText stored_text();

 private:
  Console& console_;
  DataStore store_;
  Transactions transactions_;
  AheadAnswers ahead_;
  std::unordered_map<std::string, long> declared_;  // statement id -> connection generation
  long cursor_sequence_ = 0;
  long stored_text_generation_ = -1;  // generation whose way of keeping text is known
  StoredText stored_text_ = StoredText::Converted;
  long cancels_confirmed_ = 0;
  std::string held_record_;
};

}  // namespace tenvo
