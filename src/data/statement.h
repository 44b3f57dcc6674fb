// The statement layer: the one way every query and update runs. A statement is declared (prepared)
// once per connection under its identifier and found again on later calls; its parameters and columns
// are bound by position with fixed types and widths. Errors are classified into the result codes of
// data/result_codes.h; anything else is the fatal database error of data/database_error.h.
//
// Typical use inside a procedure:
//   static const StatementDef kSetting{"PGSP019", "pgsp019_setting", "SELECT ... WHERE CfgCod = ?",
//                                      StatementKind::Read, {"GST017"},
//                                      {text_binding(10), text_binding(90)}, {text_binding(10)}};
//   CancelFlag cancel(db);
//   Statement st(db, kSetting);
//   st.set(1, key);
//   first_row(st, cancel, [&] { value = st.text(2); });
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/date.h"
#include "data/current_row.h"
#include "data/database.h"
#include "data/result_codes.h"
#include "data/statement_def.h"
#include "pg/result.h"

namespace tenvo {

// Marks a Statement that only sends its query ahead of a later use (Statement::send_ahead).
struct SendAheadOnly {};
inline constexpr SendAheadOnly kSendAheadOnly{};

// The rows a write answered with, read by column position as the write's declaration binds them, from
// the first row on.
class ArrivedRows : public CurrentRow {
 public:
  ArrivedRows(const StatementDef& def, pg::Rows rows);
  // Whether there is a current row; next() moves to the one after it.
  bool has_row() const { return has_rows_; }
  void next();
};

// Takes the rows a write answers with when its answer is read.
using ArrivedRowsReader = std::function<void(ArrivedRows& rows)>;

// One use of a statement inside a procedure call. Construction connects on first use and finds or
// declares the statement; destruction marks it closable (it stays declared for the next call). The box
// of a missing table goes to the database's console.
class Statement : public CurrentRow {
 public:
  Statement(Database& db, const StatementDef& def);
  // A statement that neither connects nor declares: it can only send its query ahead.
  Statement(Database& db, const StatementDef& def, SendAheadOnly);
  // Closes an open cursor; while an exception unwinds the stack it leaves the server alone.
  ~Statement() noexcept(false);
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameter values by position (1-based), set before every fetch or execute.
  void set(int position, long long value);
  void set(int position, const std::string& value);
  void set(int position, const char* value) { set(position, std::string(value)); }
  // A list parameter (text_list_binding): every text as a fixed text parameter of the list's width.
  void set(int position, const std::vector<std::string>& values);
  void set(int position, const Date& value);
  void set(int position, const DateTime& value);

  // Runs the query with the current values and positions on its first row: 0 or 101.
  int fetch_first();
  // Advances one row: 0 or 101.
  int fetch_next();
  // Runs an insert, update or delete: 0, 1 for a duplicate key, or 105. Of a write declared with
  // columns, the rows it returns are then the statement's rows, read as a query's are.
  int execute();
  // Runs an insert, update or delete and then makes the commit point, as execute() followed by commit().
  // When no work is pending on the connection the statement is its own transaction, which the server
  // commits before answering: one round trip for the statement and its commit.
  int execute_and_commit();
  // Runs an insert, update or delete (or a query whose rows nobody reads, such as one taking a lock)
  // whose outcome the caller does not read as a transaction of its own,
  // like execute_and_commit() with no work pending, without waiting for the answer: the server commits
  // it before it reads anything sent after it. The answer is read before the next statement that needs
  // one, at the next commit point or at confirm_writes(); a failure then counts as it would have here,
  // and a fatal one ends the run. With work pending it is execute_and_commit().
  void send_and_commit();
  // send_and_commit() for this statement and `next` as one transaction: what this one does (a lock
  // held until the commit, a setting for the transaction) holds for the next one too.
  // The rows `next` answers with (RETURNING) go to reader once they are read, which is later when
  // the two went without waiting; nothing goes to it when `next` failed.
  void send_and_commit_with(Statement& next, ArrivedRowsReader reader = {});
  // Sends an insert, update or delete whose outcome the caller does not read, without waiting for the
  // answer: queued writes travel in groups, and every other statement or commit point first reads the
  // answers of those before it. A failure among them is a fatal database error. rows: the rows the
  // write stores, when one statement stores many; a group leaves once its writes store enough rows.
  void queue(long rows = 1);
  // Sends this query with the current values ahead of its use, without waiting for its rows, so that
  // the lookups a procedure is about to make share one round trip: the next fetch_first of the same
  // statement with the same values takes its answer (its error included) instead of asking again, at
  // the same point and with the same outcome. Nothing is sent, and that fetch asks as usual, unless the
  // statement is a Read, already declared on this connection and no transaction is open. A write of
  // this program drops the answers not taken of the reads that share a declared table with it, so none
  // of them can miss a change the program made; the caller drops the rest when it no longer needs them.
  void send_ahead();
  // Marks the statement closable; its rows are released.
  void close();
  // Result of the last fetch or execute.
  int result() const { return result_; }
  // Rows changed by the last execute (-1 when unknown).
  long affected() const { return affected_; }

 private:
  bool declared_on_this_connection() const;
  bool missing_object() const { return result_ == kResultMissing && !declared_on_this_connection(); }
  int run(bool own_transaction);
  int yielded_insert_is_duplicate();
  int open_cursor();
  int fetch_batch();
  void close_cursor();
  // Whether a write sent committed goes into the work that is open (or held, or must fail as the
  // rolled-back transaction or the missing object would) rather than as a transaction of its own.
  bool joins_open_work() const;
  // send_and_commit(), leaving the transaction open for the next one when with_next is true.
  void send_and_commit(bool with_next, pg::RowsReader reader = {});
  // Whether held writes (a dry run) go where a live run would send them committed without waiting.
  bool sends_held_as_committed() const;
  // send_and_commit_with() for held writes: the two and the savepoint's move travel without waiting.
  void send_held_with(Statement& next, pg::RowsReader reader);

  Database& db_;
  std::string prepared_name_;
  pg::Values values_;
  int result_ = kResultNoRow;
  long affected_ = -1;
  std::string cursor_;  // the open cursor of a query read in batches; empty when none is open
  bool cursor_at_end_ = false;
  long cursor_generation_ = -1;
};

}  // namespace tenvo
