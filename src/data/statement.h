// The statement layer: the one way every query and update runs. A statement is declared (prepared)
// once per connection under its identifier and found again on later calls; its parameters and columns
// are bound by position with fixed types and widths. Errors are classified into the result codes of
// data/result_codes.h; anything else is the fatal database error of data/database_error.h.
//
// Typical use inside a procedure:
//   static const StatementDef kSetting{"PGSP019", "pgsp019_setting", "SELECT ... WHERE CfgCod = ?",
//                                      StatementKind::Read, {"GST017"},
//                                      {text_binding(10), text_binding(90)}, {text_binding(10)}};
//   CancelFlag cancel;
//   Statement st(kSetting);
//   st.set(1, key);
//   first_row(st, cancel, [&] { value = st.text(2); });
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/date.h"
#include "data/database_error.h"
#include "data/result_codes.h"
#include "data/row_loops.h"
#include "data/statement_def.h"
#include "data/transactions.h"
#include "platform/console.h"
#include "platform/pg.h"

namespace tenvo {

// Marks a Statement that only sends its query ahead of a later use (Statement::send_ahead).
struct SendAheadOnly {};
inline constexpr SendAheadOnly kSendAheadOnly{};

// One use of a statement inside a procedure call. Construction connects on first use and finds or
// declares the statement; destruction marks it closable (it stays declared for the next call). The box
// of a missing table goes to `boxes` (by default the console in use where the statement is made).
class Statement {
 public:
  explicit Statement(const StatementDef& def, Console& boxes = console());
  // A statement that neither connects nor declares: it can only send its query ahead.
  Statement(const StatementDef& def, SendAheadOnly);
  // Closes an open cursor; while an exception unwinds the stack it leaves the server alone.
  ~Statement() noexcept(false);
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameter values by position (1-based), set before every fetch or execute.
  void set(int position, long long value);
  void set(int position, const std::string& value);
  void set(int position, const char* value) { set(position, std::string(value)); }
  void set(int position, const Date& value);
  void set(int position, const DateTime& value);

  // Runs the query with the current values and positions on its first row: 0 or 101.
  int fetch_first();
  // Advances one row: 0 or 101.
  int fetch_next();
  // Runs an insert, update or delete: 0, 1 for a duplicate key, or 105.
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
  void send_and_commit_with(Statement& next);
  // Sends an insert, update or delete whose outcome the caller does not read, without waiting for the
  // answer: queued writes travel in groups, and every other statement or commit point first reads the
  // answers of those before it. A failure among them is a fatal database error.
  void queue();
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

  // Column values of the current row by position (1-based), as bound: texts blank-filled to their
  // width, numbers 0 and dates empty for NULL or when there is no current row.
  std::string text(int position) const;
  long long integer(int position) const;
  double number(int position) const;
  Date date(int position) const;
  DateTime datetime(int position) const;
  bool is_null(int position) const;
  // Rows after the current one that the client already holds (of a query read in batches: up to the end
  // of its batch), and a text column of one of them (1 is the next row), read as text() would read it.
  size_t held_rows_after() const;
  std::string held_text(size_t after, int position) const;

 private:
  const std::optional<std::string>& cell(int position) const;
  std::string column_text(const std::optional<std::string>& value, int position) const;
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
  void send_and_commit(bool with_next);

  const StatementDef& def_;
  Console* boxes_;
  std::string prepared_name_;
  std::vector<std::optional<std::string>> values_;
  pg::Rows rows_;
  size_t row_ = 0;
  bool has_rows_ = false;
  int result_ = kResultNoRow;
  long affected_ = -1;
  std::string cursor_;  // the open cursor of a query read in batches; empty when none is open
  bool cursor_at_end_ = false;
  long cursor_generation_ = -1;
};

// The queries sent ahead leave now, so that the server answers them while the program does other work
// (otherwise they leave with the next round trip).
void flush_ahead();
// Drops the answers of queries sent ahead that were not taken.
void drop_answers_ahead();
// The queries sent ahead from now on carry this tag (0 until set), so that their answers, when not
// taken, can be dropped together: those with a tag below the given one.
void tag_answers_ahead(long tag);
void drop_answers_ahead_below(long tag);

// Counters for measurement: statements executed, commit points made, statements prepared.
struct DataCounters {
  long executes = 0;
  long commits = 0;
  long prepares = 0;
};
const DataCounters& data_counters();

}  // namespace tenvo
